import { describe, expect, it } from 'vitest';
import type { Transaction } from '../../src/lib/api/types';
import { AVATAR_NO_LABEL, avatarColor, avatarInitial } from '../../src/lib/avatar';
import {
  NO_FILTERS,
  accountOptionText,
  amountText,
  anyFilterSet,
  categoryCode,
  commandFilter,
  dayGroups,
  filterTransactions,
  matchesCategory,
  matchesSearch,
  totals,
  transactionHref,
  transactionLabel
} from '../../src/lib/transactions';

const tx = (over: Partial<Transaction> = {}): Transaction => ({
  id: 't1',
  plaid_transaction_id: 'p1',
  account_id: 'a1',
  amount: 10,
  date: '2025-03-12',
  name: 'SQ *BLUE BOTTLE',
  merchant_name: 'Blue Bottle',
  category_primary: 'FOOD_AND_DRINK',
  category_detailed: null,
  pending: false,
  llm_category: null,
  llm_reviewed_at: null,
  created_at: '2025-03-12T13:00:00Z',
  updated_at: '2025-03-12T13:00:00Z',
  ...over
});

describe('display rules', () => {
  it('labels by merchant, else by name', () => {
    expect(transactionLabel(tx())).toBe('Blue Bottle');
    expect(transactionLabel(tx({ merchant_name: null }))).toBe('SQ *BLUE BOTTLE');
    // An empty merchant is still the merchant: only null falls back.
    expect(transactionLabel(tx({ merchant_name: '' }))).toBe('');
  });

  it.each([
    ['FOOD_AND_DRINK', 'TRAVEL', 'FOOD_AND_DRINK'],
    [null, 'TRAVEL', 'TRAVEL'],
    ['', 'TRAVEL', ''],
    [null, null, '']
  ])('category_primary %s with llm_category %s shows code %s', (primary, llm, code) => {
    expect(categoryCode(tx({ category_primary: primary, llm_category: llm }))).toBe(code);
  });

  it.each([
    [-500, '+$500.00'],
    [12.5, '$12.50'],
    [0, '$0.00'],
    [-0.004, '+$0.00'],
    [1234567.891, '$1,234,567.89']
  ])('amount %s reads %s', (amount, text) => expect(amountText(amount)).toBe(text));

  it('names accounts by institution, else by name, then the mask', () => {
    expect(accountOptionText({ institution_name: 'First Platypus Bank', name: 'Checking', mask: '0000' }))
      .toBe('First Platypus Bank ···0000');
    expect(accountOptionText({ institution_name: null, name: 'Checking', mask: null })).toBe('Checking ···');
    expect(accountOptionText({ institution_name: '', name: 'Checking', mask: '12' })).toBe('Checking ···12');
  });

  it('gives avatars a palette colour by first code unit and a trimmed initial', () => {
    expect(avatarColor('A')).toBe('#a0b5b0'); // 65 % 6 = 5
    expect(avatarColor('a')).toBe('#a3b8c2'); // 97 % 6 = 1
    expect(avatarColor(' a')).toBe(avatarColor(' '));
    expect(avatarColor('')).toBe(AVATAR_NO_LABEL);
    expect(avatarInitial('  blue bottle')).toBe('B');
    expect(avatarInitial('   ')).toBe('?');
    expect(avatarInitial('😀 Café')).toBe('😀');
    expect(avatarInitial('<b>x</b>')).toBe('<');
  });
});

describe('day groups and totals', () => {
  it('groups by date where each date first occurs, members in list order', () => {
    const list = [
      tx({ id: '1', date: '2025-03-12' }),
      tx({ id: '2', date: '2025-03-11' }),
      tx({ id: '3', date: '2025-03-12' }),
      tx({ id: '4', date: '2025-03-05' })
    ];
    expect(dayGroups(list).map((g) => [g.date, g.transactions.map((t) => t.id)])).toEqual([
      ['2025-03-12', ['1', '3']],
      ['2025-03-11', ['2']],
      ['2025-03-05', ['4']]
    ]);
    expect(dayGroups([])).toEqual([]);
  });

  it('sums money out and in apart; zero counts in neither, pending in both', () => {
    const list = [
      tx({ amount: 12.5 }),
      tx({ amount: -500, pending: true }),
      tx({ amount: 0 }),
      tx({ amount: 20, pending: true })
    ];
    expect(totals(list)).toEqual({ count: 4, outflow: 32.5, inflow: 500 });
    expect(totals([tx({ amount: -15 }), tx({ amount: -30 })])).toEqual({ count: 2, outflow: 0, inflow: 45 });
  });
});

describe('category filter', () => {
  const cases: [string, Partial<Transaction>, boolean][] = [
    ['food & drink', {}, true],
    ['FOOD & DRINK', {}, true],
    ['FOOD_AND_DRINK', {}, true],
    ['food_and_drink', {}, true],
    ['Food', {}, false],
    // The dashboard's names of the finance core, as well as the page's labels.
    ['General Merchandise', { category_primary: 'GENERAL_MERCHANDISE' }, true],
    ['Shopping', { category_primary: 'GENERAL_MERCHANDISE' }, true],
    ['Transfers In', { category_primary: 'TRANSFER_IN' }, true],
    ['Transfer In', { category_primary: 'TRANSFER_IN' }, true],
    ['Government & Non-Profit', { category_primary: 'GOVERNMENT_AND_NON_PROFIT' }, true],
    ['Home Improvement', { category_primary: 'HOME_IMPROVEMENT' }, true],
    ['Other', { category_primary: null, llm_category: null }, true],
    ['Other', { category_primary: 'OTHER' }, true],
    ['Other', {}, false],
    ['Travel', { category_primary: null, llm_category: 'TRAVEL' }, true],
    ['General Services', { category_primary: 'GENERAL_SERVICES' }, true],
    // An empty category is nobody's category, not even "Other".
    ['Other', { category_primary: '', llm_category: 'TRAVEL' }, false],
    ['%', { category_primary: '%' }, true],
    ['"quoted" & 🍕', {}, false]
  ];
  it.each(cases)('%s against %o is %s', (filter, over, expected) => {
    expect(matchesCategory(tx(over), filter)).toBe(expected);
  });

  it('passes everything when empty', () => expect(matchesCategory(tx({ category_primary: null }), '')).toBe(true));
});

describe('search filter', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['  blue ', true],
    ['bottle', true],
    ['sq *', true],
    ['food', true],
    ['drink', true],
    ['&', false],
    ['coffee', false]
  ])('%j finds the coffee shop: %s', (search, expected) => expect(matchesSearch(tx(), search)).toBe(expected));

  it('finds a name with an ampersand, and the llm code, but never a display label', () => {
    expect(matchesSearch(tx({ name: 'AT&T BILL', merchant_name: null }), '&')).toBe(true);
    expect(matchesSearch(tx({ category_primary: null, llm_category: 'PERSONAL_CARE' }), 'personal_')).toBe(true);
    expect(matchesSearch(tx({ category_primary: 'GENERAL_MERCHANDISE', merchant_name: null, name: 'x' }), 'shopping'))
      .toBe(false);
  });
});

describe('filters together', () => {
  it('keeps the list order and needs both tests', () => {
    const list = [
      tx({ id: '1', merchant_name: 'Blue Bottle' }),
      tx({ id: '2', merchant_name: 'Uber', category_primary: 'TRANSPORTATION' }),
      tx({ id: '3', merchant_name: 'Blue Apron' })
    ];
    const f = { ...NO_FILTERS, category: 'Food & Drink', search: 'blue' };
    expect(filterTransactions(list, f).map((t) => t.id)).toEqual(['1', '3']);
    expect(filterTransactions(list, { ...f, search: 'uber' })).toEqual([]);
  });

  it('counts a search of spaces as a set filter', () => {
    expect(anyFilterSet(NO_FILTERS)).toBe(false);
    expect(anyFilterSet({ ...NO_FILTERS, search: '  ' })).toBe(true);
    expect(anyFilterSet({ ...NO_FILTERS, start: '2025-03-01' })).toBe(true);
  });

  it('asks the command for account and dates only, never a limit', () => {
    expect(commandFilter({ ...NO_FILTERS, category: 'x', search: 'y' })).toEqual({});
    expect(commandFilter({ account: 'a1', start: '2025-03-01', end: '2025-03-31', category: '', search: '' }))
      .toEqual({ account_id: 'a1', start_date: '2025-03-01', end_date: '2025-03-31' });
  });
});

describe('addresses', () => {
  it.each([
    ['0d2c9b0e-1f1a-4c5e-9a77-2b8d5f1e6a10', '/transactions/0d2c9b0e-1f1a-4c5e-9a77-2b8d5f1e6a10'],
    ['../../etc/passwd', '/transactions/..%2F..%2Fetc%2Fpasswd'],
    ['a b?c#d', '/transactions/a%20b%3Fc%23d'],
    ['100%', '/transactions/100%25']
  ])('%s opens %s', (id, href) => {
    expect(transactionHref(id)).toBe(href);
    // The encoded id is one path segment and reads back unchanged.
    const url = new URL(href, 'http://x');
    expect(url.pathname.split('/').length).toBe(3);
    expect(decodeURIComponent(url.pathname.split('/')[2])).toBe(id);
  });
});
