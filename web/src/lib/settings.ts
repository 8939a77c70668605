// What the settings page reads from its commands: the Plaid connections with
// the SimpleFIN accounts beside them, and how a count of accounts reads.
import type { Account, LinkedInstitution } from './api/types';

export interface Connections {
  items: LinkedInstitution[];
  simplefinAccounts: Account[];
}

export interface ConnectionQueries {
  getPlaidItems: () => Promise<LinkedInstitution[]>;
  getAccounts: () => Promise<Account[]>;
}

/** "1 account", otherwise "{n} accounts" (0 accounts, 2 accounts). */
export function accountCount(n: number): string {
  return `${n} account${n === 1 ? '' : 's'}`;
}

/** The accounts that SimpleFIN brought in. */
export function simplefinAccountsOf(accounts: Account[]): Account[] {
  return accounts.filter((a) => a.source === 'simplefin');
}

/**
 * Both queries at once; rejects with the first failure so the caller keeps
 * what it shows. A reply that is not a list counts as empty.
 */
export async function loadConnections(q: ConnectionQueries): Promise<Connections> {
  const [items, accounts] = await Promise.all([q.getPlaidItems(), q.getAccounts()]);
  return {
    items: Array.isArray(items) ? items : [],
    simplefinAccounts: simplefinAccountsOf(Array.isArray(accounts) ? accounts : [])
  };
}

/** The text a token form may submit: trimmed, or null when nothing is left. */
export function submittableToken(input: string): string | null {
  const token = input.trim();
  return token === '' ? null : token;
}
