import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  formatCurrency,
  formatDate,
  formatRange,
  humanizeCategory,
  parseDate,
  relativeDay
} from '../../src/lib/format';

describe('formatCurrency', () => {
  it.each([
    [1234567.891, '$1,234,567.89'],
    [1234.5, '$1,234.50'],
    [-20, '-$20.00'],
    [0, '$0.00'],
    [-0, '$0.00'],
    [1.005, '$1.01'],
    [2.675, '$2.68'],
    [-0.125, '-$0.13'],
    [-0.004, '-$0.00'],
    [0.005, '$0.01'],
    [0.0049, '$0.00'],
    [999.995, '$1,000.00'],
    [100, '$100.00'],
    [1e21, '$1,000,000,000,000,000,000,000.00'],
    [5e-324, '$0.00'],
    [123456789012.34, '$123,456,789,012.34'],
    [NaN, '$0.00'],
    [Infinity, '$0.00'],
    [-Infinity, '$0.00']
  ])('formatCurrency(%s) is %s', (amount, text) => {
    expect(formatCurrency(amount)).toBe(text);
  });
});

describe('formatDate and formatRange', () => {
  it.each([
    ['2024-03-05', 'Mar 5'],
    ['2024-03-05T23:30:00Z', 'Mar 5'],
    ['2024-12-31T00:00:00+14:00', 'Dec 31'],
    ['2024-02-29', 'Feb 29'],
    ['2023-02-29', ''],
    ['2024-02-30', ''],
    ['2024-13-45', ''],
    ['2024-00-10', ''],
    ['2024-3-5', ''],
    ['2024-03-5x', ''],
    ['not a date', ''],
    ['', ''],
    [null, ''],
    [undefined, '']
  ])('formatDate(%s) is "%s"', (text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });

  it('reads the date written in a timestamp whatever the time zone', () => {
    // The process runs in whatever zone the machine has; the text decides alone.
    expect(formatDate('2024-03-05T23:30:00Z')).toBe('Mar 5');
    expect(formatDate('2024-03-05T00:10:00-11:00')).toBe('Mar 5');
  });

  it('joins two dates with an en dash and gives nothing for an unreadable end', () => {
    expect(formatRange('2024-03-02', '2024-03-08')).toBe('Mar 2–Mar 8');
    expect(formatRange('2024-12-30', '2025-01-05')).toBe('Dec 30–Jan 5');
    expect(formatRange('2024-03-02', '')).toBe('');
    expect(formatRange('2024-13-45', '2024-03-08')).toBe('');
  });

  it('parses only real calendar days', () => {
    expect(parseDate('2000-02-29')).toEqual({ year: 2000, month: 2, day: 29 });
    expect(parseDate('1900-02-29')).toBeNull();
    expect(parseDate('2024-04-31')).toBeNull();
    expect(parseDate(' 2024-04-30')).toBeNull();
  });
});

describe('relativeDay', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['2024-03-01', 'Today'],
    ['2024-02-29', 'Yesterday'],
    ['2024-02-28', 'Wed, Feb 28'],
    ['2024-03-02', 'Sat, Mar 2'],
    ['2023-03-01', 'Wed, Mar 1'],
    ['2024-03-01T00:00:00', ''],
    ['2024-02-30', ''],
    ['', '']
  ])('on 1 March 2024, %s is "%s"', (text, shown) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2024, 2, 1, 9, 30));
    expect(relativeDay(text)).toBe(shown);
  });

  it('counts yesterday across a year end', () => {
    expect(relativeDay('2024-12-31', new Date(2025, 0, 1, 0, 5))).toBe('Yesterday');
  });
});

describe('humanizeCategory', () => {
  it.each([
    ['FOOD_AND_DRINK', 'Food & Drink'],
    ['GENERAL_MERCHANDISE', 'Shopping'],
    ['HOME_IMPROVEMENT', 'Home'],
    ['GOVERNMENT_AND_NON_PROFIT', 'Government'],
    ['TRANSFER_IN', 'Transfer In'],
    ['GENERAL_SERVICES', 'General Services'],
    ['Food & Drink', 'Food & drink'],
    ['Rent & Utilities', 'Rent & utilities'],
    ['toString', 'Tostring'],
    ['__proto__', '  Proto  '],
    ['A__B', 'A  B'],
    ['', ''],
    [null, ''],
    [undefined, '']
  ])('humanizeCategory(%s) is "%s"', (code, label) => {
    expect(humanizeCategory(code)).toBe(label);
  });
});
