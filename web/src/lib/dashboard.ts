// The dashboard's rules that need no component: alert texts, the sparkline's
// geometry, the spending change badge, the banner after a sync and the figures
// the cards take from the accounts.
import { humanizeCategory } from './format';
import type { Account, NetWorthPoint, RecurringTransaction, SimplefinSync, SyncSummary, TrendCategory } from './api/types';

/** The feed's text when all seven queries failed. */
export const ALL_FAILED = 'Unable to load data — try syncing again';

// ---- alerts ---------------------------------------------------------------------

export function alertLabel(type: string): string {
  if (type === 'large_charge') return 'Large charge';
  if (type === 'insufficient_funds') return 'Low balance';
  const spaced = String(type ?? '').replaceAll('_', ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

/** "just now", "5 minutes ago", "1 hour ago", "yesterday", "3 days ago" since `firedAt`. */
export function alertAge(firedAt: string, now: Date = new Date()): string {
  const fired = Date.parse(firedAt);
  const minutes = Number.isFinite(fired) ? Math.floor((now.getTime() - fired) / 60_000) : 0;
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (minutes < 60) return minutes <= 1 ? 'just now' : `${minutes} minutes ago`;
  if (hours < 24) return hours === 1 ? '1 hour ago' : `${hours} hours ago`;
  return days === 1 ? 'yesterday' : `${days} days ago`;
}

// ---- net worth --------------------------------------------------------------------

export interface SparklinePaths {
  line: string;
  area: string;
}

/**
 * The line and the area under it, in a 100 × 48 box: oldest point at x 0,
 * newest at x 100, the lowest balance at y 50 and the highest at 6; a flat
 * series lies at y 24. Needs at least two points.
 */
export function sparklinePaths(points: readonly NetWorthPoint[]): SparklinePaths {
  const balances = points.map((p) => p.total_balance);
  const min = Math.min(...balances);
  const range = Math.max(...balances) - min;
  const n = balances.length;
  const xs = balances.map((_, i) => (i / (n - 1)) * 100);
  const ys = balances.map((b) => (range === 0 ? 24 : 48 - ((b - min) / range) * 44 + 2));
  const line = 'M ' + xs.map((x, i) => `${x},${ys[i]}`).join(' L ');
  const area = `${line} L ${xs[n - 1]},48 L ${xs[0]},48 Z`;
  return { line, area };
}

// ---- spending -----------------------------------------------------------------------

export interface CategoryChange {
  direction: 'up' | 'down';
  /** The size of the change, never negative. */
  amount: number;
}

/** A badge when this month moved more than 5 % from the last; none from a zero month. */
export function categoryChange(trend: TrendCategory): CategoryChange | null {
  if (trend.previous_amount === 0) return null;
  const diff = trend.amount - trend.previous_amount;
  const ratio = diff / trend.previous_amount;
  if (ratio > 0.05) return { direction: 'up', amount: diff };
  if (ratio < -0.05) return { direction: 'down', amount: Math.abs(diff) };
  return null;
}

const CODE_SHAPED = /^[A-Z0-9_]+$/;

/**
 * The spending card's label: a category code (FOOD_AND_DRINK) becomes its
 * display name; a text that already is one ("Food & Drink") stays as it is.
 */
export function categoryLabel(category: string): string {
  return CODE_SHAPED.test(category) ? humanizeCategory(category) : category;
}

/** "/transactions?category=…" for a category text as received. */
export function categoryHref(category: string): string {
  return `/transactions?category=${encodeURIComponent(category)}`;
}

// ---- subscriptions ------------------------------------------------------------------

// Occurrences a month by Plaid's frequency name.
const PER_MONTH = new Map<string, number>([
  ['WEEKLY', 52 / 12],
  ['BIWEEKLY', 26 / 12],
  ['SEMI_MONTHLY', 2],
  ['MONTHLY', 1],
  ['ANNUALLY', 1 / 12]
]);

/** What a stream comes to a month: its absolute amount by its frequency; an unknown or absent one counts once. */
export function monthlyAmount(stream: Pick<RecurringTransaction, 'amount' | 'frequency'>): number {
  return Math.abs(stream.amount) * (PER_MONTH.get(stream.frequency ?? '') ?? 1);
}

// ---- accounts -----------------------------------------------------------------------

export interface AccountsSummary {
  total_balance: number;
  account_count: number;
}

/** Cash on hand (depository accounts, available balance first) and how many accounts exist. */
export function summarizeAccounts(accounts: readonly Account[]): AccountsSummary {
  const total_balance = accounts
    .filter((a) => a.type === 'depository')
    .reduce((sum, a) => sum + (a.available_balance ?? a.current_balance ?? 0), 0);
  return { total_balance, account_count: accounts.length };
}

/** The greatest `updated_at` (UTC RFC 3339 text orders by time as text), or null without accounts. */
export function lastUpdatedAt(accounts: readonly Account[]): string | null {
  let latest: string | null = null;
  for (const a of accounts) if (latest === null || a.updated_at > latest) latest = a.updated_at;
  return latest;
}

// ---- sync now -------------------------------------------------------------------------

export const SIMPLEFIN_FAILED = 'SimpleFIN sync failed — try again or check Settings';

/**
 * The banner's lines for the SimpleFIN bridge's messages of one sync, each as
 * the bridge wrote it after "SimpleFIN: " (the native side has bounded them),
 * and a last line for those left out.
 */
export function simplefinMessageLines(reply: SimplefinSync | null | undefined): string[] {
  const messages = Array.isArray(reply?.messages) ? reply.messages : [];
  const lines = messages.map((m) => `SimpleFIN: ${m}`);
  const more = Number(reply?.messages_not_shown ?? 0);
  if (more > 0) lines.push(`SimpleFIN: ${more} more message${more === 1 ? '' : 's'} not shown`);
  return lines;
}

/**
 * The banner after one Sync now. `summary` is null when `sync_all` failed:
 * the banner then keeps what it shows (or the SimpleFIN text of this run).
 * Institutions that need a new login are named whenever there are any, also
 * those a run did not try again; the bridge's messages (`simplefinLines`), or
 * the lines of a SimpleFIN failure, go below the Plaid text or the SimpleFIN
 * failure's, never instead of it.
 */
export function bannerAfterSync(
  current: string | null,
  summary: SyncSummary | null,
  simplefinFailed: boolean,
  simplefinLines: readonly string[] = []
): string | null {
  const bridge = simplefinLines.length > 0 ? simplefinLines.join('\n') : null;
  let banner = simplefinFailed ? (bridge === null ? SIMPLEFIN_FAILED : `${SIMPLEFIN_FAILED}\n${bridge}`) : (bridge ?? current);
  if (summary === null) return banner;
  const names = summary.login_required_institutions ?? [];
  let plaid: string | null = null;
  if (names.length > 0) plaid = `${names.join(', ')}: connection broken — go to Settings to re-authenticate`;
  else if (summary.failed > 0) plaid = `${summary.failed} account(s) couldn't sync — try again`;
  if (plaid !== null) banner = bridge === null ? plaid : `${plaid}\n${bridge}`;
  else if (!simplefinFailed) banner = bridge;
  return banner;
}

const REFUSED_CLAIM = 'SimpleFIN: setup token rejected (403).';

/**
 * The lines a SimpleFIN failure adds under the banner's own text: for a claim
 * the bridge refused, the native side's warning that someone else may hold the
 * token and that it is to be disabled at the bridge; nothing for other failures.
 */
export function simplefinFailureLines(text: string): string[] {
  const at = text.indexOf(REFUSED_CLAIM);
  return at < 0 ? [] : [text.slice(at)];
}

/** A SimpleFIN failure the user sees: not the one that only says it is not set up. */
export function isShownSimplefinFailure(text: string): boolean {
  return !text.includes('not configured');
}
