import { describe, expect, it } from 'vitest';
import {
  alertAge,
  alertLabel,
  bannerAfterSync,
  categoryChange,
  categoryHref,
  categoryLabel,
  lastUpdatedAt,
  monthlyAmount,
  simplefinFailureLines,
  simplefinMessageLines,
  sparklinePaths,
  summarizeAccounts
} from '../../src/lib/dashboard';
import type { Account } from '../../src/lib/api/types';

const NOW = new Date('2025-03-12T14:00:00Z');

describe('subscriptions', () => {
  it.each([
    ["Plaid's ConEd bill", 85, 'MONTHLY', 85],
    ["Plaid's Costco membership", 120, 'ANNUALLY', 10],
    ['weekly', 12, 'WEEKLY', 52],
    ['biweekly', 24, 'BIWEEKLY', 52],
    ['semi-monthly', 50, 'SEMI_MONTHLY', 100],
    ['an unknown frequency', 7, 'UNKNOWN', 7],
    ['a name of another case', 7, 'monthly', 7],
    ['no frequency', 3, null, 3],
    ['a refund-shaped amount by its size', -30, 'MONTHLY', 30]
  ])('%s: %d %s comes to %d a month', (_, amount, frequency, monthly) => {
    expect(monthlyAmount({ amount: amount as number, frequency: frequency as string | null })).toBeCloseTo(
      monthly as number, 9);
  });
});

describe('alert texts', () => {
  it.each([
    ['large_charge', 'Large charge'],
    ['insufficient_funds', 'Low balance'],
    ['unusual_merchant_seen', 'Unusual merchant seen'],
    ['', '']
  ])('%s is labelled %s', (type, label) => expect(alertLabel(type)).toBe(label));

  it.each([
    ['2025-03-12T14:00:00Z', 'just now'],
    ['2025-03-12T13:58:01Z', 'just now'],
    ['2025-03-12T13:58:00Z', '2 minutes ago'],
    ['2025-03-12T13:00:01Z', '59 minutes ago'],
    ['2025-03-12T13:00:00Z', '1 hour ago'],
    ['2025-03-11T14:00:01Z', '23 hours ago'],
    ['2025-03-11T14:00:00Z', 'yesterday'],
    ['2025-03-10T14:00:00Z', '2 days ago'],
    ['2025-03-12T09:00:00-04:00', '1 hour ago']
  ])('fired at %s reads %s', (firedAt, age) => expect(alertAge(firedAt, NOW)).toBe(age));
});

describe('sparklinePaths', () => {
  const points = (...balances: number[]) => balances.map((b, i) => ({ date: `2025-03-${10 + i}`, total_balance: b }));

  it('puts the lowest balance at 50 and the highest at 6', () => {
    expect(sparklinePaths(points(100, 200))).toEqual({ line: 'M 0,50 L 100,6', area: 'M 0,50 L 100,6 L 100,48 L 0,48 Z' });
    expect(sparklinePaths(points(300, 100, 200)).line).toBe('M 0,6 L 50,50 L 100,28');
  });

  it('lays a flat series at 24', () => {
    expect(sparklinePaths(points(7, 7, 7, 7, 7)).line).toBe('M 0,24 L 25,24 L 50,24 L 75,24 L 100,24');
  });
});

describe('categoryChange', () => {
  it.each([
    [105, 100, null],
    [106, 100, { direction: 'up', amount: 6 }],
    [95, 100, null],
    [94, 100, { direction: 'down', amount: 6 }],
    [50, 0, null],
    [0, 0, null]
  ])('%d against %d', (amount, previous_amount, change) =>
    expect(categoryChange({ category: 'X', amount, previous_amount })).toEqual(change));
});

describe('categoryLabel', () => {
  it.each([
    ['FOOD_AND_DRINK', 'Food & Drink'],
    ['GENERAL_SERVICES', 'General Services'],
    ['Food & Drink', 'Food & Drink'],
    ['Personal Care', 'Personal Care'],
    ['Rent & Utilities', 'Rent & Utilities'],
    ['lower_case', 'lower_case'],
    ['', '']
  ])('%s shows as %s', (category, label) => expect(categoryLabel(category)).toBe(label));

  it('links to the category as received', () => {
    expect(categoryHref('Food & Drink')).toBe('/transactions?category=Food%20%26%20Drink');
  });
});

describe('accounts', () => {
  const acct = (over: Partial<Account>): Account => ({
    id: 'a', plaid_account_id: null, plaid_item_id: null, name: 'A', official_name: null, type: 'depository',
    subtype: null, mask: null, institution_name: null, current_balance: null, available_balance: null,
    currency_code: 'USD', source: 'plaid', created_at: '', updated_at: '2025-03-12T13:00:00+00:00', ...over
  });

  it('counts cash on hand from depository accounts, available balance first', () => {
    expect(summarizeAccounts([
      acct({ available_balance: 100, current_balance: 900 }),
      acct({ current_balance: 50 }),
      acct({}),
      acct({ type: 'credit', available_balance: 5000 })
    ])).toEqual({ total_balance: 150, account_count: 4 });
    expect(summarizeAccounts([])).toEqual({ total_balance: 0, account_count: 0 });
  });

  it('takes the newest update as text', () => {
    expect(lastUpdatedAt([
      acct({ updated_at: '2025-03-12T09:00:00+00:00' }),
      acct({ updated_at: '2025-03-12T13:05:00+00:00' }),
      acct({ updated_at: '2025-03-11T23:00:00+00:00' })
    ])).toBe('2025-03-12T13:05:00+00:00');
    expect(lastUpdatedAt([])).toBeNull();
  });
});

describe('bannerAfterSync', () => {
  const SIMPLEFIN = 'SimpleFIN sync failed — try again or check Settings';
  const ok = { succeeded: 1, failed: 0, login_required_institutions: [] };
  it.each([
    ['a clean run clears', 'old', ok, false, null],
    ['a failed sync_all keeps', 'old', null, false, 'old'],
    ['a failed sync_all with SimpleFIN failing', 'old', null, true, SIMPLEFIN],
    ['SimpleFIN stays over a clean Plaid run', null, ok, true, SIMPLEFIN],
    ['failures without names', null, { succeeded: 0, failed: 2, login_required_institutions: [] }, false,
      "2 account(s) couldn't sync — try again"],
    ['institutions needing a login', null, { succeeded: 0, failed: 1, login_required_institutions: ['A', 'B'] }, true,
      'A, B: connection broken — go to Settings to re-authenticate']
  ])('%s', (_, current, summary, simplefinFailed, banner) =>
    expect(bannerAfterSync(current, summary, simplefinFailed)).toBe(banner));

  // A run does not try again what an earlier one flagged: nothing fails, and
  // the institutions are still broken.
  const flagged = { succeeded: 2, failed: 0, login_required_institutions: ['Harbor'] };
  const names = 'Harbor: connection broken — go to Settings to re-authenticate';
  const lines = ['SimpleFIN: You must reauthenticate.', 'SimpleFIN: <b>Bank</b> & co'];
  it.each([
    ['names flagged by an earlier run', 'old', flagged, false, [], names],
    ['the bridge\'s messages after a clean run', 'old', ok, false, lines, lines.join('\n')],
    ['the bridge\'s messages below the Plaid text', null, flagged, false, lines, [names, ...lines].join('\n')],
    ['the bridge\'s messages below a failure count', null, { succeeded: 0, failed: 1, login_required_institutions: [] },
      false, lines.slice(0, 1), "1 account(s) couldn't sync — try again\nSimpleFIN: You must reauthenticate."],
    ['the bridge\'s messages when sync_all failed', 'old', null, false, lines, lines.join('\n')],
    ['no messages: as before', 'old', null, false, [], 'old'],
    ['a SimpleFIN failure\'s lines below its text', 'old', ok, true, lines.slice(0, 1),
      `${SIMPLEFIN}\nSimpleFIN: You must reauthenticate.`],
    ['a SimpleFIN failure\'s lines below the Plaid text', null, flagged, true, lines.slice(0, 1),
      `${names}\nSimpleFIN: You must reauthenticate.`]
  ])('%s', (_, current, summary, simplefinFailed, bridge, banner) =>
    expect(bannerAfterSync(current, summary, simplefinFailed, bridge)).toBe(banner));
});

describe('simplefinFailureLines', () => {
  const refused =
    'SimpleFIN: setup token rejected (403). The token may have already been claimed or expired. If you did not ' +
    'claim it yourself, the token may have been compromised: disable it at your SimpleFIN bridge before you ' +
    'generate a new one. Generate a new token at https://bridge.simplefin.org/simplefin/create';
  it.each([
    ['a refused claim: the warning', `SimpleFIN sync failed: Internal error: ${refused}`, [refused]],
    ['another failure: nothing', 'SimpleFIN sync failed: Internal error: SimpleFIN claim failed with status 500', []],
    ['an access denied: nothing', 'SimpleFIN sync failed: Internal error: SimpleFIN: access denied (403).', []]
  ])('%s', (_, text, expected) => expect(simplefinFailureLines(text)).toEqual(expected));
});

describe('simplefinMessageLines', () => {
  it.each([
    ['none', { messages: [], messages_not_shown: 0 }, []],
    ['as written, markup too', { messages: ['You must reauthenticate.', '<b>x</b>'], messages_not_shown: 0 },
      ['SimpleFIN: You must reauthenticate.', 'SimpleFIN: <b>x</b>']],
    ['one left out', { messages: ['a'], messages_not_shown: 1 }, ['SimpleFIN: a', 'SimpleFIN: 1 more message not shown']],
    ['many left out', { messages: ['a'], messages_not_shown: 15 }, ['SimpleFIN: a', 'SimpleFIN: 15 more messages not shown']],
    ['an answer of an older shell', null, []]
  ])('%s', (_, reply, lines) => expect(simplefinMessageLines(reply)).toEqual(lines));
});
