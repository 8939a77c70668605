// The records that commands answer and events carry, as they arrive: snake_case
// keys, absent optional fields as null. The client never rewrites them.

export interface Account {
  id: string;
  plaid_account_id: string | null;
  plaid_item_id: string | null;
  name: string;
  official_name: string | null;
  type: string;
  subtype: string | null;
  mask: string | null;
  institution_name: string | null;
  current_balance: number | null;
  available_balance: number | null;
  currency_code: string | null;
  source: string;
  created_at: string;
  updated_at: string;
}

export interface Transaction {
  id: string;
  plaid_transaction_id: string | null;
  account_id: string;
  /** Positive is money out, negative money in. */
  amount: number;
  date: string;
  name: string;
  merchant_name: string | null;
  category_primary: string | null;
  category_detailed: string | null;
  pending: boolean;
  llm_category: string | null;
  llm_reviewed_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface RecurringTransaction {
  id: string;
  plaid_stream_id: string | null;
  account_id: string;
  merchant_name: string | null;
  description: string | null;
  amount: number;
  frequency: string | null;
  category_primary: string | null;
  category_detailed: string | null;
  first_date: string | null;
  last_date: string | null;
  next_expected_date: string | null;
  is_active: boolean;
  stream_type: string | null;
  status: string | null;
  created_at: string;
  updated_at: string;
}

export type SummaryStatus = 'fine' | 'heads_up' | 'action_needed';

export interface CategorySpending {
  category: string;
  amount: number;
  previous_week_amount: number;
}

export interface UpcomingBill {
  merchant_name: string;
  amount: number;
  date: string;
  frequency: string | null;
}

export interface WeeklySummary {
  period_start: string;
  period_end: string;
  net_cash_flow: number;
  previous_week_cash_flow: number;
  total_inflow: number;
  total_outflow: number;
  top_categories: CategorySpending[];
  upcoming_bills: UpcomingBill[];
  total_monthly_subscriptions: number;
  status: SummaryStatus;
  notification_text: string;
  generated_at: string;
}

export interface StoredWeeklySummary {
  id: string;
  user_id: string;
  period_start: string;
  period_end: string;
  net_cash_flow: number;
  total_inflow: number;
  total_outflow: number;
  status: string;
  /** The categories as JSON array text; "" when writing them failed. */
  top_categories: string;
  notification_text: string;
  generated_at: string;
}

export interface NetWorthPoint {
  date: string;
  total_balance: number;
}

export interface ForecastResponse {
  available_after_bills: number;
  total_upcoming: number;
  period_end: string;
}

export interface TrendCategory {
  category: string;
  amount: number;
  previous_amount: number;
}

export interface AlertEntry {
  id: string;
  alert_type: string;
  transaction_id: string;
  fired_at: string;
  merchant_name: string | null;
  amount: number | null;
}

export interface SyncSummary {
  succeeded: number;
  failed: number;
  login_required_institutions: string[];
}

/** What `sync_simplefin` answers: the bridge's messages for the user, bounded, and how many more there were. */
export interface SimplefinSync {
  messages: string[];
  messages_not_shown: number;
}

export interface SyncFailedPayload {
  context: string;
  item_id: string;
  message: string;
}

export interface LinkedInstitution {
  item_id: string;
  institution_name: string | null;
  account_count: number;
  status: string;
}

/** The payload of `plaid-link-complete`, and what `exchangePublicToken` takes. */
export interface ExchangePayload {
  public_token: string;
  institution_id?: string | null;
  institution_name?: string | null;
  selected_account_ids?: string[] | null;
}

export interface PlaidUpdateCompletePayload {
  item_id: string;
}

/** The optional filter fields of `getTransactions`. */
export interface TransactionFilter {
  account_id?: string;
  start_date?: string;
  end_date?: string;
  limit?: number;
  offset?: number;
}

/** An update the updater offers. */
export interface UpdateOffer {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}
