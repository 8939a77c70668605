import { describe, expect, it } from 'vitest';
import {
  accountLabel, accountSecondLine, accountTypeText, groupByInstitution, maskText, netWorth
} from '../../src/lib/accounts';
import type { Account } from '../../src/lib/api/types';
import { AVATAR_NO_LABEL, AVATAR_PALETTE, avatarColor, avatarInitial } from '../../src/lib/avatar';

const account = (over: Partial<Account>): Account => ({
  id: 'a', plaid_account_id: null, plaid_item_id: null, name: 'Checking', official_name: null, type: 'depository',
  subtype: null, mask: null, institution_name: 'Bank', current_balance: 0, available_balance: null,
  currency_code: 'USD', source: 'plaid', created_at: '2025-01-01T00:00:00+00:00',
  updated_at: '2025-01-01T00:00:00+00:00', ...over
});

describe('avatar', () => {
  it.each([
    ['A', 5, 'A'],
    ['a', 1, 'A'],
    ['  zed', 2, 'Z'],
    ['Éclair', 201 % 6, 'É'],
    ['0 Bank', 0, '0']
  ])('%j takes palette entry %i and the initial %s', (label, index, initial) => {
    expect(avatarColor(label)).toBe(AVATAR_PALETTE[index]);
    expect(avatarInitial(label)).toBe(initial);
  });

  it('gives a blank label the question mark, and an empty one no palette colour', () => {
    expect(avatarInitial('   ')).toBe('?');
    expect(avatarInitial('')).toBe('?');
    expect(avatarColor('   ')).toBe(AVATAR_PALETTE[2]);
    expect(avatarColor('')).toBe(AVATAR_NO_LABEL);
  });

  it('keeps an emoji whole as the initial', () => {
    expect(avatarInitial('🏦 Bank')).toBe('🏦');
  });
});

describe('account card lines', () => {
  it('titles the card with the institution, or the name without one', () => {
    expect(accountLabel(account({}))).toBe('Bank');
    expect(accountLabel(account({ institution_name: null }))).toBe('Checking');
    expect(accountLabel(account({ institution_name: '' }))).toBe('');
  });

  it('shows the name once when it is the institution or there is no institution', () => {
    expect(accountSecondLine(account({}))).toBe('Checking');
    expect(accountSecondLine(account({ institution_name: 'Checking' }))).toBeNull();
    expect(accountSecondLine(account({ institution_name: null }))).toBeNull();
    expect(accountSecondLine(account({ institution_name: '' }))).toBe('Checking');
  });

  it.each([
    ['depository', 'checking', 'Depository (checking)'],
    ['credit', null, 'Credit'],
    ['', null, ''],
    ['loan', '', 'Loan ()']
  ])('type %j subtype %j reads %j', (type, subtype, text) => {
    expect(accountTypeText({ type, subtype })).toBe(text);
  });

  it('writes the mask after three middle dots', () => {
    expect(maskText('0000')).toBe('\u00b7\u00b7\u00b70000');
    expect(maskText(null)).toBeNull();
  });
});

describe('groups and total', () => {
  it('groups by first appearance, with "Other" for no institution and an empty name on its own', () => {
    const accounts = [
      account({ id: '1', institution_name: null, updated_at: '2025-03-01T00:00:00+00:00' }),
      account({ id: '2', institution_name: '', updated_at: '' }),
      account({ id: '3', institution_name: 'Zeta', updated_at: '2025-03-02T00:00:00+00:00' }),
      account({ id: '4', institution_name: 'Other', updated_at: '2025-03-05T00:00:00+00:00' }),
      account({ id: '5', institution_name: 'Zeta', updated_at: '2025-03-01T00:00:00+00:00' })
    ];
    expect(groupByInstitution(accounts).map((g) => [g.name, g.accts.map((a) => a.id), g.lastSyncedAt])).toEqual([
      ['Other', ['1', '4'], '2025-03-05T00:00:00+00:00'],
      ['', ['2'], ''],
      ['Zeta', ['3', '5'], '2025-03-02T00:00:00+00:00']
    ]);
    expect(groupByInstitution([])).toEqual([]);
  });

  it.each([
    ['no account', [], 0],
    ["Plaid's example item: checking 110 / 100, a 401k without an available figure, a student loan",
      [account({ current_balance: 110, available_balance: 100 }),
        account({ type: 'investment', current_balance: 23631.9805 }),
        account({ type: 'loan', current_balance: 65262 })], 110 + 23631.9805 - 65262],
    ['a card owes its current balance; its available figure is unused credit',
      [account({ type: 'credit', current_balance: 410, available_balance: 1590 })], -410],
    ['a credit line with only its unused credit owes nothing',
      [account({ type: 'loan', current_balance: null, available_balance: 2000 })], 0],
    ['an account without a current balance counts its available one',
      [account({ current_balance: null, available_balance: 50 }), account({ current_balance: null })], 50],
    ["SimpleFIN's balances carry their own sign",
      [account({ source: 'simplefin', type: 'investment', current_balance: -410 }),
        account({ source: 'simplefin', type: 'investment', current_balance: null, available_balance: 75.23 })],
      -410 + 75.23],
    ['other currencies are added as they are',
      [account({ current_balance: 1000, currency_code: 'EUR' }), account({ current_balance: 0.5, currency_code: 'BTC' })],
      1000.5]
  ])('net worth: %s', (_, accounts, total) => {
    expect(netWorth(accounts as Account[])).toBeCloseTo(total as number, 9);
  });
});
