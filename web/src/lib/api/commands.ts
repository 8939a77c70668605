// Every native command the pages may invoke, by its name on the bridge: the
// argument object it takes (keys as the command table declares them, an
// optional parameter as an optional key that may also be null) and the value
// it resolves with. `invoke` (bridge.ts) takes its types from here, and
// web.commands checks the names and keys against the table the shell
// registers (scripts/check-commands.mjs).
import type {
  Account,
  AlertEntry,
  ForecastResponse,
  LinkedInstitution,
  NetWorthPoint,
  RecurringTransaction,
  SimplefinSync,
  StoredWeeklySummary,
  SyncSummary,
  Transaction,
  TrendCategory,
  UpdateOffer,
  WeeklySummary
} from './types';

/** The argument object of a command that takes none. */
export type NoArgs = Record<string, never>;

type Command<Args, Result> = { args: Args; result: Result };

export interface Commands {
  // The session.
  unlock_app: Command<NoArgs, boolean>;
  lock_app: Command<NoArgs, null>;
  is_authenticated: Command<NoArgs, boolean>;
  set_plaid_credentials: Command<{ clientId: string; secret: string; environment: string }, null>;
  set_simplefin_token: Command<{ setupToken: string }, null>;
  reset_database: Command<NoArgs, null>;
  get_onboarding_status: Command<NoArgs, boolean>;

  // The tray and the windows.
  set_autolaunch: Command<{ enabled: boolean }, null>;
  show_main_window: Command<NoArgs, null>;
  get_autolaunch_status: Command<NoArgs, boolean>;
  get_widget_snapshot: Command<NoArgs, WeeklySummary>;

  // The queries.
  get_accounts: Command<NoArgs, Account[]>;
  get_transactions: Command<
    {
      accountId?: string | null;
      startDate?: string | null;
      endDate?: string | null;
      limit?: number | null;
      offset?: number | null;
    },
    Transaction[]
  >;
  get_transaction: Command<{ id: string }, Transaction>;
  get_weekly_summary: Command<{ date?: string | null }, WeeklySummary>;
  get_forecast: Command<NoArgs, ForecastResponse>;
  get_networth_history: Command<{ days?: number | null }, NetWorthPoint[]>;
  get_summary_history: Command<NoArgs, StoredWeeklySummary[]>;
  get_trends: Command<NoArgs, TrendCategory[]>;
  get_alerts: Command<NoArgs, AlertEntry[]>;
  get_recurring: Command<{ accountId?: string | null; activeOnly?: boolean | null }, RecurringTransaction[]>;

  // Linking and synchronisation.
  sync_all: Command<NoArgs, SyncSummary>;
  sync_simplefin: Command<NoArgs, SimplefinSync>;
  create_plaid_link_token: Command<NoArgs, string>;
  create_plaid_update_link_token: Command<{ itemId: string }, string>;
  exchange_public_token: Command<
    {
      publicToken: string;
      institutionId?: string | null;
      institutionName?: string | null;
      selectedAccountIds?: string[] | null;
    },
    Account[]
  >;

  // Settings and data removal.
  get_plaid_items: Command<NoArgs, LinkedInstitution[]>;
  unlink_account: Command<{ itemId: string }, null>;
  confirm_item_reauth: Command<{ itemId: string }, null>;
  wipe_all_data: Command<NoArgs, null>;

  // The shell's plugin operations and its own.
  'plugin:opener|open_url': Command<{ url: string; with?: string | null }, null>;
  'plugin:app|page_loaded': Command<{ path?: string | null }, null>;
  'plugin:autostart|enable': Command<NoArgs, null>;
  'plugin:autostart|disable': Command<NoArgs, null>;
  'plugin:autostart|is_enabled': Command<NoArgs, boolean>;
  'plugin:updater|check': Command<NoArgs, UpdateOffer | null>;
  'plugin:updater|download_and_install': Command<NoArgs, null>;
  'plugin:process|restart': Command<NoArgs, null>;
}

export type CommandName = keyof Commands;
export type CommandArgsOf<K extends CommandName> = Commands[K]['args'];
export type CommandResultOf<K extends CommandName> = Commands[K]['result'];
