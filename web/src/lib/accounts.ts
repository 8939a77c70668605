// The accounts page's rules without a component: institution groups, the
// card's lines, the total.
import type { Account } from './api/types';
import { lastUpdatedAt } from './dashboard';

/** Accounts whose institution name is null gather under this name. */
export const OTHER_INSTITUTION = 'Other';

export const ACCOUNTS_FAILED = 'Unable to load accounts — sync your accounts and try again';

export interface InstitutionGroup {
  name: string;
  accts: Account[];
  /** The newest `updated_at` of the group by text comparison; may be empty. */
  lastSyncedAt: string;
}

/**
 * Groups in order of each institution's first account, accounts in the order
 * received. Only null counts as missing: an empty name is a group of its own.
 */
export function groupByInstitution(accounts: readonly Account[]): InstitutionGroup[] {
  const groups = new Map<string, Account[]>();
  for (const a of accounts) {
    const key = a.institution_name ?? OTHER_INSTITUTION;
    const group = groups.get(key);
    if (group) group.push(a);
    else groups.set(key, [a]);
  }
  return [...groups].map(([name, accts]) => ({ name, accts, lastSyncedAt: lastUpdatedAt(accts) ?? '' }));
}

/** The card's title: the institution, or the account's own name without one. */
export function accountLabel(a: Account): string {
  return a.institution_name ?? a.name;
}

/** The account's name under the title, when the title is not already that name. */
export function accountSecondLine(a: Account): string | null {
  return a.institution_name !== null && a.institution_name !== a.name ? a.name : null;
}

/** "Depository (checking)", or the capitalised type alone without a subtype. */
export function accountTypeText(a: Pick<Account, 'type' | 'subtype'>): string {
  const type = a.type ?? '';
  const head = type.charAt(0).toUpperCase() + type.slice(1);
  return a.subtype === null || a.subtype === undefined ? head : `${head} (${a.subtype})`;
}

/** "···" and the mask, or nothing without one. */
export function maskText(mask: string | null): string | null {
  return mask === null || mask === undefined ? null : `···${mask}`;
}

const number = (value: number | null | undefined): value is number => typeof value === 'number';

/**
 * What is owned less what is owed, as the net-worth history counts it: each
 * account's current balance, or its available one without it; a Plaid credit
 * or loan account owes its current balance (its available figure is unused
 * credit); SimpleFIN's balances carry their own sign. Currencies are added as
 * they are; a missing balance counts 0.
 */
export function netWorth(accounts: readonly Account[]): number {
  return accounts.reduce((sum, a) => {
    if (a.source !== 'simplefin' && (a.type === 'credit' || a.type === 'loan'))
      return sum - (number(a.current_balance) ? a.current_balance : 0);
    if (number(a.current_balance)) return sum + a.current_balance;
    return sum + (number(a.available_balance) ? a.available_balance : 0);
  }, 0);
}
