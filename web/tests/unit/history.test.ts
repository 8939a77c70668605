import { describe, expect, it } from 'vitest';
import type { StoredWeeklySummary } from '../../src/lib/api/types';
import { chartBars, monthGroups, monthLabel, netText, parseTopCategories, statusColour } from '../../src/lib/history';

const week = (net: number, start = '2025-03-10', end = '2025-03-16'): StoredWeeklySummary => ({
  id: `w-${start}-${net}`,
  user_id: '00000000-0000-0000-0000-000000000001',
  period_start: start,
  period_end: end,
  net_cash_flow: net,
  total_inflow: 0,
  total_outflow: 0,
  status: 'fine',
  top_categories: '[]',
  notification_text: '',
  generated_at: '2025-03-12T13:00:00Z'
});

const close = (a: number, b: number) => expect(Math.abs(a - b)).toBeLessThan(1e-9);

describe('chart bars', () => {
  it('draws no chart for fewer than two weeks', () => {
    expect(chartBars([])).toEqual([]);
    expect(chartBars([week(100)])).toEqual([]);
  });

  it('places two bars with gaps of 27⅓', () => {
    const bars = chartBars([week(250), week(-500)]);
    // Received newest first: the older week (-500) is on the left.
    expect(bars.map((b) => b.positive)).toEqual([false, true]);
    close(bars[0].x, 82 / 3);
    close(bars[1].x, 82 / 3 + 9 + 82 / 3);
    expect(bars.map((b) => b.h)).toEqual([40, 20]);
    expect(bars.map((b) => b.y)).toEqual([8, 28]);
    expect(bars.every((b) => b.w === 9)).toBe(true);
  });

  it.each([2, 3, 4, 5, 6, 7, 8])('fills the width with %i bars and equal gaps', (n) => {
    const bars = chartBars(Array.from({ length: n }, (_, i) => week(i * 10 - 20)));
    const gap = (100 - 9 * n) / (n + 1);
    expect(bars).toHaveLength(n);
    close(bars[0].x, gap);
    bars.forEach((b, j) => close(b.x, gap + j * (9 + gap)));
    close(bars[n - 1].x + 9 + gap, 100);
    for (const b of bars) close(b.y + b.h, 48);
  });

  it('takes the newest eight of twelve, the eighth oldest on the left', () => {
    const weeks = Array.from({ length: 12 }, (_, i) => week(-(i + 1) * 10));
    const bars = chartBars(weeks);
    expect(bars).toHaveLength(8);
    close(bars[0].x, 28 / 9);
    close(bars[7].x + 9, 100 - 28 / 9);
    // -80 (the eighth received) is the largest of those shown: full height on the left.
    expect(bars[0].h).toBe(40);
    close(bars[7].h, 5);
  });

  it('gives every bar the least height when every week is zero, in the accent', () => {
    const bars = chartBars([week(0), week(0), week(0)]);
    expect(bars.map((b) => [b.h, b.y, b.positive])).toEqual([[2, 46, true], [2, 46, true], [2, 46, true]]);
  });

  it('scales to at least one dollar', () => {
    const bars = chartBars([week(0.5), week(-0.25)]);
    expect(bars.map((b) => b.h)).toEqual([10, 20]);
  });
});

describe('month groups', () => {
  it('labels a week by the month it starts in, whatever the zone', () => {
    expect(monthLabel('2025-03-01')).toBe('March 2025');
    expect(monthLabel('2025-02-24')).toBe('February 2025');
    expect(monthLabel('2025-13-01')).toBe('');
  });

  it('groups in received order, each group where its month first occurs', () => {
    const weeks = [
      week(1, '2025-03-10'),
      week(2, '2025-03-03'),
      week(3, '2025-02-24', '2025-03-02'),
      week(4, '2025-03-17'),
      week(5, '2024-12-30', '2025-01-05')
    ];
    expect(monthGroups(weeks).map((g) => [g.label, g.summaries.map((s) => s.net_cash_flow)])).toEqual([
      ['March 2025', [1, 2, 4]],
      ['February 2025', [3]],
      ['December 2024', [5]]
    ]);
  });
});

describe('a week\'s texts', () => {
  it.each([
    ['[{"category":"Food & Drink","amount":182.4}]', [{ category: 'Food & Drink', amount: 182.4 }]],
    ['[]', []],
    ['', []],
    ['not json', []],
    ['{"category":"x","amount":1}', []],
    ['[{"category":"<img src=x onerror=alert(1)>","amount":-3}]', [{ category: '<img src=x onerror=alert(1)>', amount: -3 }]],
    ['[null, 3, {"category":5,"amount":1}, {"category":"ok","amount":"1"}, {"category":"Travel","amount":9}]',
      [{ category: 'Travel', amount: 9 }]]
  ])('top categories %j read as %j', (text, expected) => expect(parseTopCategories(text)).toEqual(expected));

  it.each([
    [0, '+$0.00'],
    [-42.5, '-$42.50'],
    [1234.5, '+$1,234.50']
  ])('net %s reads %s', (net, text) => expect(netText(net)).toBe(text));

  it.each([
    ['fine', 'var(--accent)'],
    ['heads_up', 'var(--warn)'],
    ['action_needed', 'var(--error)'],
    ['toString', 'var(--text-tertiary)'],
    ['', 'var(--text-tertiary)']
  ])('status %s is drawn in %s', (status, colour) => expect(statusColour(status)).toBe(colour));
});
