// Records as the commands answer them, for a week that runs Monday 10 to
// Sunday 16 March 2025, typed as the pages read them (src/lib/api/types.ts).

/**
 * @typedef {import('../../src/lib/api/types').Account} Account
 * @typedef {import('../../src/lib/api/types').WeeklySummary} WeeklySummary
 * @typedef {import('../../src/lib/api/types').RecurringTransaction} RecurringTransaction
 * @typedef {import('../../src/lib/api/types').TrendCategory} TrendCategory
 * @typedef {import('../../src/lib/api/types').ForecastResponse} ForecastResponse
 * @typedef {import('../../src/lib/api/types').NetWorthPoint} NetWorthPoint
 * @typedef {import('../../src/lib/api/types').AlertEntry} AlertEntry
 * @typedef {import('../../src/lib/api/types').Transaction} Transaction
 * @typedef {import('../../src/lib/api/types').StoredWeeklySummary} StoredWeeklySummary
 * @typedef {import('./scripted-bridge.mjs').BridgeScript} BridgeScript
 * @typedef {import('../../src/lib/api/commands').CommandName} CommandName
 */

/** @type {(over?: Partial<Account>) => Account} */
export const account = (over = {}) => ({
  id: 'a1',
  plaid_account_id: 'plaid-a1',
  plaid_item_id: 'item-1',
  name: 'Everyday Checking',
  official_name: null,
  type: 'depository',
  subtype: 'checking',
  mask: '0000',
  institution_name: 'First Platypus Bank',
  current_balance: 1200,
  available_balance: 1000,
  currency_code: 'USD',
  source: 'plaid',
  created_at: '2025-03-01T12:00:00+00:00',
  updated_at: '2025-03-12T13:00:00+00:00',
  ...over
});

/** @type {Account[]} */
export const ACCOUNTS = [
  account(),
  account({ id: 'a2', name: 'Savings', subtype: 'savings', current_balance: 500, available_balance: null, updated_at: '2025-03-12T13:05:00+00:00' }),
  account({ id: 'a3', name: 'Platinum Card', type: 'credit', subtype: 'credit card', current_balance: 310.25, available_balance: 4689.75, institution_name: 'Tartan Bank', plaid_item_id: 'item-2' })
];

/** @type {(over?: Partial<WeeklySummary>) => WeeklySummary} */
export const summary = (over = {}) => ({
  period_start: '2025-03-10',
  period_end: '2025-03-16',
  net_cash_flow: -245.5,
  previous_week_cash_flow: 120,
  total_inflow: 1800,
  total_outflow: -2045.5,
  top_categories: [
    { category: 'Food & Drink', amount: 182.4, previous_week_amount: 140 },
    { category: 'Shopping', amount: 96.1, previous_week_amount: 0 },
    { category: 'Transportation', amount: 54, previous_week_amount: 60 },
    { category: 'Personal Care', amount: 30, previous_week_amount: 10 },
    { category: 'Entertainment', amount: 22.99, previous_week_amount: 22.99 }
  ],
  upcoming_bills: [
    { merchant_name: 'Rent', amount: 1400, date: '2025-03-14', frequency: 'MONTHLY' },
    { merchant_name: 'Netflix', amount: 15.49, date: '2025-03-15', frequency: 'MONTHLY' }
  ],
  total_monthly_subscriptions: 61.47,
  status: 'heads_up',
  notification_text: 'You spent $245.50 more than you earned this week.\nRent of $1,400.00 is due Friday.',
  generated_at: '2025-03-12T13:00:00+00:00',
  ...over
});

/** @type {(over?: Partial<RecurringTransaction>) => RecurringTransaction} */
export const stream = (over = {}) => ({
  id: 'r1',
  plaid_stream_id: 'stream-1',
  account_id: 'a1',
  merchant_name: 'Netflix',
  description: 'NETFLIX.COM',
  amount: 15.49,
  frequency: 'MONTHLY',
  category_primary: 'ENTERTAINMENT',
  category_detailed: null,
  first_date: '2024-01-15',
  last_date: '2025-02-15',
  next_expected_date: '2025-03-15',
  is_active: true,
  stream_type: 'outflow',
  status: 'MATURE',
  created_at: '2025-03-01 12:00:00',
  updated_at: '2025-03-12 13:00:00',
  ...over
});

/** @type {RecurringTransaction[]} */
export const RECURRING = [
  stream(),
  stream({ id: 'r2', merchant_name: 'Spotify', amount: 10.99, next_expected_date: '2025-03-20' }),
  // Yearly: 419.88 counts 34.99 a month.
  stream({ id: 'r3', merchant_name: null, description: 'GYM MEMBERSHIP', amount: 419.88, frequency: 'ANNUALLY', next_expected_date: null }),
  stream({ id: 'r4', merchant_name: 'Old Magazine', is_active: false }),
  stream({ id: 'r5', merchant_name: 'Employer Payroll', amount: -1800, stream_type: 'inflow', frequency: 'BIWEEKLY' })
];

/** @type {TrendCategory[]} */
export const TRENDS = [
  { category: 'FOOD_AND_DRINK', amount: 640.2, previous_amount: 580 },
  { category: 'GENERAL_MERCHANDISE', amount: 410, previous_amount: 420 },
  { category: 'TRANSPORTATION', amount: 190, previous_amount: 250 },
  { category: 'Personal Care', amount: 75, previous_amount: 0 },
  { category: 'GENERAL_SERVICES', amount: 60, previous_amount: 50 },
  { category: 'ENTERTAINMENT', amount: 45, previous_amount: 30 },
  { category: 'TRAVEL', amount: 12, previous_amount: 12 }
];

/** @type {ForecastResponse} */
export const FORECAST = { available_after_bills: 84.51, total_upcoming: 1415.49, period_end: '2025-03-31' };

/**
 * `n` daily points ending on 12 March, from `first` rising by `step` a day.
 * @param {number} n
 * @returns {NetWorthPoint[]}
 */
export function networth(n, first = 10_000, step = 25) {
  return Array.from({ length: n }, (_, i) => {
    const d = new Date(Date.UTC(2025, 2, 12 - (n - 1 - i)));
    return { date: d.toISOString().slice(0, 10), total_balance: first + i * step };
  });
}

/** @type {(over?: Partial<AlertEntry>) => AlertEntry} */
export const alert = (over = {}) => ({
  id: 'al1',
  alert_type: 'large_charge',
  transaction_id: 't1',
  fired_at: '2025-03-12T12:30:00+00:00',
  merchant_name: 'Apple Store',
  amount: 1299,
  ...over
});

/** @type {AlertEntry[]} */
export const ALERTS = [
  alert(),
  alert({ id: 'al2', alert_type: 'insufficient_funds', merchant_name: null, amount: null, fired_at: '2025-03-11T13:59:00+00:00' }),
  alert({ id: 'al3', alert_type: 'unusual_merchant', merchant_name: 'Zed’s Emporium', amount: 42, fired_at: '2025-03-09T14:00:00+00:00' })
];

/**
 * Every query of the feed answering.
 * @param {BridgeScript} [over]
 * @returns {BridgeScript}
 */
export function feedScript(over = {}) {
  return {
    get_weekly_summary: [{ value: summary() }],
    get_accounts: [{ value: ACCOUNTS }],
    get_recurring: [{ value: RECURRING }],
    get_trends: [{ value: TRENDS }],
    get_forecast: [{ value: FORECAST }],
    get_networth_history: [{ value: networth(30) }],
    get_alerts: [{ value: ALERTS }],
    ...over
  };
}

/** @type {CommandName[]} */
export const FEED_QUERIES = [
  'get_weekly_summary', 'get_accounts', 'get_recurring', 'get_trends', 'get_forecast', 'get_networth_history', 'get_alerts'
];

/** @type {(over?: Partial<Transaction>) => Transaction} */
export const transaction = (over = {}) => ({
  id: 't1',
  plaid_transaction_id: 'plaid-t1',
  account_id: 'a1',
  amount: 4.5,
  date: '2025-03-12',
  name: 'SQ *BLUE BOTTLE 0412',
  merchant_name: 'Blue Bottle',
  category_primary: 'FOOD_AND_DRINK',
  category_detailed: 'FOOD_AND_DRINK_COFFEE',
  pending: false,
  llm_category: null,
  llm_reviewed_at: null,
  created_at: '2025-03-12T14:00:00+00:00',
  updated_at: '2025-03-12T14:00:00+00:00',
  ...over
});

/** Newest first, as the command answers: today, yesterday and Monday. */
/** @type {Transaction[]} */
export const TRANSACTIONS = [
  transaction(),
  transaction({ id: 't2', amount: 23.1, name: 'UBER *TRIP', merchant_name: 'Uber', category_primary: 'TRANSPORTATION', pending: true }),
  transaction({ id: 't3', date: '2025-03-11', amount: -1800, name: 'ACME CORP PAYROLL', merchant_name: null, category_primary: 'INCOME', account_id: 'a2' }),
  transaction({ id: 't4', date: '2025-03-11', amount: 96.1, name: 'TARGET 00012', merchant_name: 'Target', category_primary: 'GENERAL_MERCHANDISE', account_id: 'a3' }),
  transaction({ id: 't5', date: '2025-03-10', amount: 61.4, name: 'WHOLEFDS', merchant_name: 'Whole Foods', category_primary: null, llm_category: 'FOOD_AND_DRINK' }),
  transaction({ id: 't6', date: '2025-03-10', amount: 12, name: 'MISC CHARGE', merchant_name: null, category_primary: null })
];

/**
 * A stored week starting on `start` (a Monday).
 * @param {string} start
 * @param {Partial<StoredWeeklySummary>} [over]
 * @returns {StoredWeeklySummary}
 */
export function storedWeek(start, over = {}) {
  const [y, m, d] = start.split('-').map(Number);
  const end = new Date(Date.UTC(y, m - 1, d + 6)).toISOString().slice(0, 10);
  return {
    id: `week-${start}`,
    user_id: '00000000-0000-0000-0000-000000000001',
    period_start: start,
    period_end: end,
    net_cash_flow: 120,
    total_inflow: 1800,
    total_outflow: -1680,
    status: 'fine',
    top_categories: JSON.stringify([
      { category: 'Food & Drink', amount: 182.4, previous_week_amount: 140 },
      { category: 'General Merchandise', amount: 96.1, previous_week_amount: 0 }
    ]),
    notification_text: 'You kept $120.00 this week.',
    generated_at: `${end}T13:00:00+00:00`,
    ...over
  };
}

/**
 * `n` stored weeks, newest first, the newest starting Monday 10 March 2025, with the nets given.
 * @param {number[]} nets
 * @returns {StoredWeeklySummary[]}
 */
export function storedWeeks(nets) {
  return nets.map((net, i) => {
    const start = new Date(Date.UTC(2025, 2, 10 - 7 * i)).toISOString().slice(0, 10);
    return storedWeek(start, { net_cash_flow: net, status: net >= 0 ? 'fine' : net < -300 ? 'action_needed' : 'heads_up' });
  });
}
