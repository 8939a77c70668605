// The transaction list's rules without a component: labels, the sign rule,
// day groups and totals, the in-page category and search filters, and the
// addresses of the list and of one transaction.
import type { Account, Transaction, TransactionFilter } from './api/types';
import { formatCurrency, humanizeCategory } from './format';
import { groupInOrder } from './grouping';

/** What a row and the detail card call the transaction. */
export function transactionLabel(t: Pick<Transaction, 'merchant_name' | 'name'>): string {
  return t.merchant_name ?? t.name ?? '';
}

/**
 * The category code shown: `category_primary`, else `llm_category`. An empty
 * `category_primary` is a code of its own (empty, so nothing is shown).
 */
export function categoryCode(t: Pick<Transaction, 'category_primary' | 'llm_category'>): string {
  return t.category_primary ?? t.llm_category ?? '';
}

/** Money in (a negative amount); exactly 0 counts as money out. */
export const isMoneyIn = (amount: number) => amount < 0;

/** "+$12.00" for money in, "$12.00" for money out. */
export function amountText(amount: number): string {
  return (isMoneyIn(amount) ? '+' : '') + formatCurrency(Math.abs(amount));
}

export interface DayGroup {
  date: string;
  transactions: Transaction[];
}

/** One group per date, in the order each date first occurs, members in list order. */
export function dayGroups(transactions: readonly Transaction[]): DayGroup[] {
  return groupInOrder(transactions, (t) => t.date).map((g) => ({ date: g.key, transactions: g.items }));
}

export interface Totals {
  count: number;
  outflow: number;
  inflow: number;
}

/** Count, money out and money in of the list, pending transactions included. */
export function totals(transactions: readonly Transaction[]): Totals {
  let outflow = 0;
  let inflow = 0;
  for (const t of transactions) {
    if (t.amount > 0) outflow += t.amount;
    else if (t.amount < 0) inflow += -t.amount;
  }
  return { count: transactions.length, outflow, inflow };
}

/** "12 transactions", "1 transaction". */
export const countText = (count: number) => `${count} transaction${count === 1 ? '' : 's'}`;

// ---- filters -------------------------------------------------------------------------

// The finance core's display names, which the dashboard's category links carry.
// Five of them differ from the page labels (General Merchandise is "Shopping" here).
const CORE_CATEGORY_NAMES: Readonly<Record<string, string>> = {
  OTHER: 'Other',
  TRAVEL: 'Travel',
  INCOME: 'Income',
  MEDICAL: 'Medical',
  BANK_FEES: 'Bank Fees',
  TRANSFER_IN: 'Transfers In',
  TRANSFER_OUT: 'Transfers Out',
  ENTERTAINMENT: 'Entertainment',
  PERSONAL_CARE: 'Personal Care',
  LOAN_PAYMENTS: 'Loan Payments',
  FOOD_AND_DRINK: 'Food & Drink',
  TRANSPORTATION: 'Transportation',
  GENERAL_SERVICES: 'General Services',
  HOME_IMPROVEMENT: 'Home Improvement',
  RENT_AND_UTILITIES: 'Rent & Utilities',
  GENERAL_MERCHANDISE: 'General Merchandise',
  GOVERNMENT_AND_NON_PROFIT: 'Government & Non-Profit'
};

/** The finance core's name of a code; outside its table both sides capitalise the words alike. */
export function coreCategoryName(code: string): string {
  return Object.hasOwn(CORE_CATEGORY_NAMES, code) ? CORE_CATEGORY_NAMES[code] : humanizeCategory(code);
}

/**
 * Whether the transaction belongs to the chosen category: its codes, the
 * page's labels of them, or the finance core's name of its category, compared
 * without regard to case.
 */
export function matchesCategory(t: Transaction, categoryFilter: string): boolean {
  if (categoryFilter === '') return true;
  const wanted = categoryFilter.toLowerCase();
  const primary = t.category_primary ?? '';
  const llm = t.llm_category ?? '';
  const candidates = [
    primary,
    llm,
    humanizeCategory(primary),
    humanizeCategory(llm),
    coreCategoryName(t.category_primary ?? t.llm_category ?? 'OTHER')
  ];
  return candidates.some((c) => c.toLowerCase() === wanted);
}

/** Whether the trimmed search text occurs in the merchant, the name or a raw category code. */
export function matchesSearch(t: Transaction, searchFilter: string): boolean {
  const wanted = searchFilter.trim().toLowerCase();
  if (wanted === '') return true;
  const fields = [t.merchant_name ?? '', t.name ?? '', t.category_primary ?? '', t.llm_category ?? ''];
  return fields.some((f) => f.toLowerCase().includes(wanted));
}

export interface ListFilters {
  account: string;
  start: string;
  end: string;
  category: string;
  search: string;
}

export const NO_FILTERS: ListFilters = { account: '', start: '', end: '', category: '', search: '' };

/** Any filter set, a search of only spaces included. */
export const anyFilterSet = (f: ListFilters) =>
  f.account !== '' || f.start !== '' || f.end !== '' || f.category !== '' || f.search !== '';

/** The loaded page narrowed by category and search, in its order. */
export function filterTransactions(transactions: readonly Transaction[], f: ListFilters): Transaction[] {
  return transactions.filter((t) => matchesCategory(t, f.category) && matchesSearch(t, f.search));
}

/** What the command is asked for: account and dates when set, never a limit (the newest 100). */
export function commandFilter(f: ListFilters): TransactionFilter {
  const filter: TransactionFilter = {};
  if (f.account !== '') filter.account_id = f.account;
  if (f.start !== '') filter.start_date = f.start;
  if (f.end !== '') filter.end_date = f.end;
  return filter;
}

/**
 * "First Platypus Bank ···0000"; the dots stay, alone, when there is no mask.
 * An empty institution name counts as none, so no option reads as bare dots.
 */
export function accountOptionText(a: Pick<Account, 'institution_name' | 'name' | 'mask'>): string {
  return `${a.institution_name || a.name} ···${a.mask ?? ''}`;
}

// ---- addresses -------------------------------------------------------------------------

/** The detail page of one transaction; the id is one path segment whatever it holds. */
export const transactionHref = (id: string) => `/transactions/${encodeURIComponent(id)}`;

export const TRANSACTIONS_PATH = '/transactions';
