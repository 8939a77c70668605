// A fake native bridge with sample data, for working on the pages in a plain
// browser under `vite dev` only: the root layout loads it behind
// import.meta.env.DEV, so the built pages never contain it, and it never acts
// where the native bridge exists.
import type {
  Account,
  RecurringTransaction,
  StoredWeeklySummary,
  Transaction,
  WeeklySummary
} from '$lib/api/types';

type Handler = (args: Record<string, unknown>) => unknown;

function isoDay(daysAgo: number): string {
  const d = new Date();
  d.setDate(d.getDate() - daysAgo);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const now = new Date().toISOString();

function account(id: string, name: string, institution: string, type: string, subtype: string, balance: number): Account {
  return {
    id, plaid_account_id: `pa-${id}`, plaid_item_id: `item-${institution.toLowerCase().replace(/\W+/g, '-')}`,
    name, official_name: null, type, subtype, mask: id.slice(-4).padStart(4, '0'), institution_name: institution,
    current_balance: balance, available_balance: type === 'credit' ? null : balance, currency_code: 'USD',
    source: 'plaid', created_at: now, updated_at: now
  };
}

const ACCOUNTS: Account[] = [
  account('acc-1001', 'Everyday Checking', 'First Harbor Bank', 'depository', 'checking', 3240.18),
  account('acc-1002', 'High-Yield Savings', 'First Harbor Bank', 'depository', 'savings', 12850.0),
  account('acc-2001', 'Rewards Card', 'Northwind Credit Union', 'credit', 'credit card', 642.37)
];

const TX_SAMPLES: [string, number, string, number][] = [
  ['Blue Bottle Coffee', 6.5, 'FOOD_AND_DRINK', 0], ['Payroll Deposit', -2450, 'INCOME', 0],
  ['Whole Foods Market', 84.12, 'FOOD_AND_DRINK', 1], ['Lyft', 18.4, 'TRANSPORTATION', 1],
  ['Netflix', 15.49, 'ENTERTAINMENT', 2], ['Shell', 52.3, 'TRANSPORTATION', 3],
  ['Target', 63.99, 'GENERAL_MERCHANDISE', 4], ['City Utilities', 118.2, 'RENT_AND_UTILITIES', 5],
  ['Chipotle', 13.75, 'FOOD_AND_DRINK', 5], ['Amazon', 42.1, 'GENERAL_MERCHANDISE', 6],
  ['CVS Pharmacy', 21.6, 'MEDICAL', 7], ['Transfer to Savings', 500, 'TRANSFER_OUT', 8],
  ['Spotify', 10.99, 'ENTERTAINMENT', 9], ['Trader Joe\u2019s', 57.45, 'FOOD_AND_DRINK', 10],
  ['Gym Membership', 45, 'PERSONAL_CARE', 11], ['Uber Eats', 29.8, 'FOOD_AND_DRINK', 12],
  ['Rent', 1850, 'RENT_AND_UTILITIES', 12]
];

const TRANSACTIONS: Transaction[] = TX_SAMPLES.map(([name, amount, category, daysAgo], i) => ({
  id: `tx-${i + 1}`, plaid_transaction_id: `ptx-${i + 1}`, account_id: ACCOUNTS[i % 3 === 2 ? 2 : 0].id,
  amount, date: isoDay(daysAgo), name, merchant_name: name, category_primary: category, category_detailed: null,
  pending: i === 0, llm_category: null, llm_reviewed_at: null, created_at: now, updated_at: now
}));

const RECURRING: RecurringTransaction[] = [
  ['Rent', 1850, 'MONTHLY', 'outflow', 18], ['Netflix', 15.49, 'MONTHLY', 'outflow', 6],
  ['Spotify', 10.99, 'MONTHLY', 'outflow', 9], ['City Utilities', 118.2, 'MONTHLY', 'outflow', 12],
  ['Gym Membership', 45, 'MONTHLY', 'outflow', 20], ['Payroll Deposit', -2450, 'BIWEEKLY', 'inflow', 13]
].map(([merchant, amount, frequency, type, inDays], i) => ({
  id: `rec-${i + 1}`, plaid_stream_id: `ps-${i + 1}`, account_id: ACCOUNTS[0].id,
  merchant_name: merchant as string, description: merchant as string, amount: amount as number,
  frequency: frequency as string, category_primary: null, category_detailed: null, first_date: isoDay(200),
  last_date: isoDay(10), next_expected_date: isoDay(-(inDays as number)), is_active: true,
  stream_type: type as string, status: 'MATURE', created_at: now, updated_at: now
}));

const SUMMARY: WeeklySummary = {
  period_start: isoDay(6), period_end: isoDay(0), net_cash_flow: 1622.4, previous_week_cash_flow: -310.2,
  total_inflow: 2450, total_outflow: 827.6,
  top_categories: [
    { category: 'Food & Drink', amount: 191.62, previous_week_amount: 150.3 },
    { category: 'Rent & Utilities', amount: 118.2, previous_week_amount: 0 },
    { category: 'Shopping', amount: 106.09, previous_week_amount: 80 },
    { category: 'Transportation', amount: 70.7, previous_week_amount: 64.1 },
    { category: 'Entertainment', amount: 15.49, previous_week_amount: 10.99 }
  ],
  upcoming_bills: RECURRING.slice(0, 4).map((r) => ({
    merchant_name: r.merchant_name ?? 'Unknown', amount: Math.abs(r.amount), date: r.next_expected_date ?? '',
    frequency: r.frequency
  })),
  total_monthly_subscriptions: 71.48, status: 'heads_up',
  notification_text: 'You spent $827.60 this week.\n4 bills are coming up.', generated_at: now
};

const HISTORY: StoredWeeklySummary[] = Array.from({ length: 6 }, (_, i) => ({
  id: `ws-${i + 1}`, user_id: '00000000-0000-0000-0000-000000000001', period_start: isoDay(7 * i + 6),
  period_end: isoDay(7 * i), net_cash_flow: 400 - 150 * i, total_inflow: 2450, total_outflow: 2050 + 150 * i,
  status: (['fine', 'heads_up', 'action_needed'] as const)[i % 3], top_categories: JSON.stringify(SUMMARY.top_categories),
  notification_text: SUMMARY.notification_text, generated_at: now
}));

const HANDLERS: Record<string, Handler> = {
  unlock_app: () => true, is_authenticated: () => true, lock_app: () => null, reset_database: () => null,
  get_onboarding_status: () => true, get_autolaunch_status: () => false, set_autolaunch: () => null,
  show_main_window: () => null, set_simplefin_token: () => null,
  get_accounts: () => ACCOUNTS,
  get_transactions: (args) => {
    const limit = typeof args.limit === 'number' ? args.limit : 50;
    const offset = typeof args.offset === 'number' ? args.offset : 0;
    return TRANSACTIONS.filter(
      (t) =>
        (args.accountId === undefined || t.account_id === args.accountId) &&
        (typeof args.startDate !== 'string' || t.date >= args.startDate) &&
        (typeof args.endDate !== 'string' || t.date <= args.endDate)
    ).slice(offset, offset + limit);
  },
  get_transaction: (args) => {
    const found = TRANSACTIONS.find((t) => t.id === args.id);
    if (!found) throw `transaction not found: ${String(args.id)}`;
    return found;
  },
  get_weekly_summary: () => SUMMARY, get_widget_snapshot: () => SUMMARY,
  get_recurring: () => RECURRING,
  get_alerts: () => [{ id: 'al-1', alert_type: 'large_charge', transaction_id: 'tx-17', fired_at: now, merchant_name: 'Rent', amount: 1850 }],
  get_trends: () => [
    ['Food & Drink', 412.3, 380.1], ['Rent & Utilities', 1968.2, 1968.2], ['Shopping', 206.09, 260],
    ['Transportation', 140.7, 122.4], ['Entertainment', 26.48, 26.48], ['Medical', 21.6, 0], ['Personal Care', 45, 45]
  ].map(([category, amount, previous_amount]) => ({ category, amount, previous_amount })),
  get_networth_history: () => Array.from({ length: 30 }, (_, i) => ({ date: isoDay(29 - i), total_balance: 14800 + i * 25 + (i % 4) * 60 })),
  get_summary_history: () => HISTORY,
  get_forecast: () => ({ available_after_bills: 13050.18, total_upcoming: 2039.68, period_end: isoDay(-20) }),
  get_plaid_items: () => [
    { item_id: 'item-first-harbor-bank', institution_name: 'First Harbor Bank', account_count: 2, status: 'active' },
    { item_id: 'item-northwind-credit-union', institution_name: 'Northwind Credit Union', account_count: 1, status: 'login_required' }
  ],
  create_plaid_link_token: () => 'link-sandbox-token', create_plaid_update_link_token: () => 'link-sandbox-update-token',
  exchange_public_token: () => ACCOUNTS, confirm_item_reauth: () => null, unlink_account: () => null, wipe_all_data: () => null,
  'plugin:updater|check': () => null, 'plugin:app|page_loaded': () => null, 'plugin:opener|open_url': () => null
};

const SLOW: Record<string, number> = { sync_all: 1200, sync_simplefin: 800 };
HANDLERS.sync_all = () => ({ succeeded: 0, failed: 0, login_required_institutions: [] });
HANDLERS.sync_simplefin = () => ({ messages: [], messages_not_shown: 0 });

const delay = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Installs the fake bridge unless one (fake or native) is there already. */
export function installSandboxMock(): void {
  const w = globalThis as { webkit?: { messageHandlers?: Record<string, unknown> } };
  if (w.webkit?.messageHandlers?.tavolen) return;
  console.info('[tavolen-mock] sandbox mode: answering commands from sample data');
  w.webkit = {
    messageHandlers: {
      tavolen: {
        async postMessage(message: string) {
          const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
          await delay(SLOW[cmd] ?? 40 + Math.random() * 60);
          const handler = HANDLERS[cmd];
          if (!handler) {
            console.warn(`[tavolen-mock] No handler for IPC command: ${cmd}`);
            return JSON.stringify({ ok: false, error: `Mock: unknown command "${cmd}"` });
          }
          try {
            return JSON.stringify({ ok: true, value: handler(args ?? {}) });
          } catch (e) {
            return JSON.stringify({ ok: false, error: String(e) });
          }
        }
      }
    }
  };
}
