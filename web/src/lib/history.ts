// The history page's rules without a component: weeks grouped by the month
// they start in, the bars of the net cash-flow chart, and the stored
// category list of a week.
import type { StoredWeeklySummary } from './api/types';
import { MONTH_LONG, formatCurrency, parseDate } from './format';
import { groupInOrder } from './grouping';

export interface MonthGroup {
  label: string;
  summaries: StoredWeeklySummary[];
}

/**
 * "March 2025" for the month a week starts in. The date is read as a calendar
 * day, never through a time zone, so a week starting on 1 March is March
 * everywhere; an unreadable start gives "".
 */
export function monthLabel(periodStart: string): string {
  const date = parseDate(periodStart);
  return date ? `${MONTH_LONG[date.month - 1]} ${date.year}` : '';
}

/** Consecutive or not, weeks of one month share its group, placed where the month first occurs. */
export function monthGroups(summaries: readonly StoredWeeklySummary[]): MonthGroup[] {
  return groupInOrder(summaries, (s) => monthLabel(s.period_start)).map((g) => ({ label: g.key, summaries: g.items }));
}

export interface ChartBar {
  x: number;
  y: number;
  w: number;
  h: number;
  positive: boolean;
}

export const CHART_WIDTH = 100;
export const CHART_HEIGHT = 48;
const BAR_WIDTH = 9;
const MAX_WEEKS = 8;
const TALLEST = CHART_HEIGHT - 8;
const SHORTEST = 2;

/**
 * The newest eight weeks (the list comes newest first) drawn oldest on the
 * left, heights scaled to the largest net; no chart for fewer than two weeks.
 */
export function chartBars(summaries: readonly StoredWeeklySummary[]): ChartBar[] {
  if (summaries.length < 2) return [];
  const weeks = summaries.slice(0, MAX_WEEKS).reverse();
  const n = weeks.length;
  const scale = Math.max(1, ...weeks.map((s) => Math.abs(s.net_cash_flow)));
  const gap = (CHART_WIDTH - BAR_WIDTH * n) / (n + 1);
  return weeks.map((s, j) => {
    const h = Math.max(SHORTEST, (Math.abs(s.net_cash_flow) / scale) * TALLEST);
    return { x: gap + j * (BAR_WIDTH + gap), y: CHART_HEIGHT - h, w: BAR_WIDTH, h, positive: s.net_cash_flow >= 0 };
  });
}

export interface StoredCategory {
  category: string;
  amount: number;
}

/**
 * The week's stored top categories. A text that is not a JSON array gives
 * none; entries without a text name or a numeric amount are left out.
 */
export function parseTopCategories(text: string | null | undefined): StoredCategory[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? '');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (e): e is StoredCategory =>
      typeof e === 'object' && e !== null && typeof e.category === 'string' && typeof e.amount === 'number'
  );
}

const STATUS_COLOURS: Readonly<Record<string, string>> = {
  fine: 'var(--accent)',
  heads_up: 'var(--warn)',
  action_needed: 'var(--error)'
};

/** The colour of a status word; any other word is tertiary text. */
export const statusColour = (status: string) =>
  Object.hasOwn(STATUS_COLOURS, status) ? STATUS_COLOURS[status] : 'var(--text-tertiary)';

/** "+$12.00" for a week that kept money, "-$42.50" for one that lost it. */
export const netText = (net: number) => (net >= 0 ? '+' : '') + formatCurrency(net);
