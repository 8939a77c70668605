import { describe, expect, it } from 'vitest';
import { accountCount, loadConnections, submittableToken } from '../../src/lib/settings';
import type { Account, LinkedInstitution } from '../../src/lib/api/types';

const acct = (id: string, source: string) => ({ id, source }) as Account;
const item: LinkedInstitution = { item_id: 'i1', institution_name: 'Bank', account_count: 1, status: 'active' };

describe('settings helpers', () => {
  it('counts accounts in the singular only for one', () => {
    expect([0, 1, 2, 11].map(accountCount)).toEqual(['0 accounts', '1 account', '2 accounts', '11 accounts']);
  });

  it('submits the trimmed token and nothing for a blank field', () => {
    expect(submittableToken('  abc= \n')).toBe('abc=');
    for (const blank of ['', '   ', '\t\n ']) expect(submittableToken(blank)).toBeNull();
  });

  it('keeps the SimpleFIN accounts beside the items, and a non-list reply as empty', async () => {
    const loaded = await loadConnections({
      getPlaidItems: async () => [item],
      getAccounts: async () => [acct('a', 'plaid'), acct('b', 'simplefin'), acct('c', 'SimpleFIN')]
    });
    expect(loaded).toEqual({ items: [item], simplefinAccounts: [acct('b', 'simplefin')] });
    const odd = await loadConnections({
      getPlaidItems: async () => null as unknown as LinkedInstitution[],
      getAccounts: async () => ({}) as unknown as Account[]
    });
    expect(odd).toEqual({ items: [], simplefinAccounts: [] });
  });

  it('rejects with the first failure when either query fails', async () => {
    await expect(loadConnections({ getPlaidItems: async () => [item], getAccounts: () => Promise.reject('not authenticated') }))
      .rejects.toBe('not authenticated');
    await expect(loadConnections({ getPlaidItems: () => Promise.reject('database not open'), getAccounts: async () => [] }))
      .rejects.toBe('database not open');
  });
});
