// One wrapper per native command the pages use. Each builds the argument
// object, invokes the command and passes the outcome through unchanged: no
// catching, converting or retrying. An argument the caller leaves out stays
// out of the object, so the command runs with its own default, except where a
// wrapper sends null or a default of its own on purpose.
import { invoke } from './bridge';
import type { Account, ExchangePayload, Transaction, TransactionFilter } from './types';

export type * from './types';

type Given<T> = { [K in keyof T]?: Exclude<T[K], undefined> };

/** Keeps only the keys whose value is given (not undefined). */
function given<T extends Record<string, unknown>>(args: T): Given<T> {
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined)) as Given<T>;
}

// ---- queries ------------------------------------------------------------------

export const getWeeklySummary = () => invoke('get_weekly_summary');
export const getAccounts = () => invoke('get_accounts');
export const getRecurring = () => invoke('get_recurring');

export function getTransactions(filter: TransactionFilter = {}): Promise<Transaction[]> {
  return invoke(
    'get_transactions',
    given({
      accountId: filter.account_id,
      startDate: filter.start_date,
      endDate: filter.end_date,
      limit: filter.limit,
      offset: filter.offset
    })
  );
}

export const fetchTransaction = (id: string) => invoke('get_transaction', { id });
export const getTrends = () => invoke('get_trends');
export const getForecast = () => invoke('get_forecast');
export const getAlerts = () => invoke('get_alerts');

/** The net-worth points of the last `days` days (30 unless given). */
export const getNetworthHistory = (days: number = 30) =>
  invoke('get_networth_history', { days });

export const getSummaryHistory = () => invoke('get_summary_history');

// ---- linking and synchronisation ----------------------------------------------

export const createPlaidLinkToken = () => invoke('create_plaid_link_token');

/** Stores a new link; the institution fields and the account selection go as null when absent. */
export function exchangePublicToken(payload: ExchangePayload): Promise<Account[]> {
  return invoke('exchange_public_token', {
    publicToken: payload.public_token,
    institutionId: payload.institution_id ?? null,
    institutionName: payload.institution_name ?? null,
    selectedAccountIds: payload.selected_account_ids ?? null
  });
}

export const syncAll = () => invoke('sync_all');
export const syncSimplefin = () => invoke('sync_simplefin');
export const createPlaidUpdateLinkToken = (itemId: string) =>
  invoke('create_plaid_update_link_token', { itemId });
export const confirmItemReauth = (itemId: string) => invoke('confirm_item_reauth', { itemId });

// ---- settings and data removal ------------------------------------------------

export const getPlaidItems = () => invoke('get_plaid_items');
export const unlinkAccount = (itemId: string) => invoke('unlink_account', { itemId });
export const wipeAllData = () => invoke('wipe_all_data');
export const setSimplefinToken = (setupToken: string) =>
  invoke('set_simplefin_token', { setupToken });

// ---- the shell's own ----------------------------------------------------------

export const getWidgetSnapshot = () => invoke('get_widget_snapshot');
export const showMainWindow = () => invoke('show_main_window');
export const getAutolaunchStatus = () => invoke('get_autolaunch_status');
export const setAutolaunch = (enabled: boolean) => invoke('set_autolaunch', { enabled });
