// Display text for amounts, dates and category codes. Nothing here asks the
// engine or the system for a locale: digits, separators and month and weekday
// names are fixed US English, so every window shows the same text everywhere.

export const MONTH_SHORT = [
  'Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'
] as const;
export const MONTH_LONG = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December'
] as const;
export const WEEKDAY_SHORT = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;

/** A calendar date; `month` is 1 to 12. */
export interface CalendarDate {
  year: number;
  month: number;
  day: number;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Reads exactly YYYY-MM-DD naming a real calendar day; anything else is null. */
export function parseDate(text: string | null | undefined): CalendarDate | null {
  if (typeof text !== 'string') return null;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

// ---- money ----------------------------------------------------------------------

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

/**
 * Whole cents of |amount|, rounded half away from zero on the number's
 * shortest decimal form (the digits that read back as the same double), so
 * 1.005 is 101 cents although the double lies just below 1.005.
 */
function roundedCents(magnitude: number): bigint {
  // toExponential() without digits gives exactly that shortest form.
  const [mantissa, exponent] = magnitude.toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const keep = Number(exponent) + 1 + 2; // digits up to the hundredths
  if (keep < 0) return 0n;
  const kept = digits.slice(0, keep).padEnd(keep, '0');
  const next = digits.charAt(keep);
  return BigInt(kept === '' ? '0' : kept) + (next >= '5' ? 1n : 0n);
}

/**
 * US dollars with thousands separators and two decimals; a minus sign before
 * the "$" for a negative amount (also one that rounds to zero). Negative zero,
 * NaN and the infinities show "$0.00".
 */
export function formatCurrency(amount: number): string {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return '$0.00';
  const cents = roundedCents(Math.abs(amount));
  const whole = groupThousands((cents / 100n).toString());
  const fraction = (cents % 100n).toString().padStart(2, '0');
  return `${amount < 0 ? '-' : ''}$${whole}.${fraction}`;
}

// ---- dates -----------------------------------------------------------------------

/** "Mar 4" for the date at the start of `text` (a date or an RFC 3339 time); "" when unreadable. */
export function formatDate(text: string | null | undefined): string {
  if (typeof text !== 'string' || text === '') return '';
  const date = parseDate(text.length === 10 ? text : text.slice(0, 10));
  return date ? `${MONTH_SHORT[date.month - 1]} ${date.day}` : '';
}

/** "Mar 2–Mar 8"; "" when either end is unreadable. */
export function formatRange(start: string | null | undefined, end: string | null | undefined): string {
  const from = formatDate(start);
  const to = formatDate(end);
  return from && to ? `${from}–${to}` : '';
}

function sameDay(a: Date, b: CalendarDate): boolean {
  return a.getFullYear() === b.year && a.getMonth() + 1 === b.month && a.getDate() === b.day;
}

/**
 * "Today", "Yesterday" or "Wed, Mar 4" for a bare YYYY-MM-DD date, against the
 * local calendar; "" when the text is not such a date.
 */
export function relativeDay(dateText: string | null | undefined, now: Date = new Date()): string {
  const date = parseDate(dateText);
  if (!date) return '';
  if (sameDay(now, date)) return 'Today';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (sameDay(yesterday, date)) return 'Yesterday';
  const weekday = new Date(date.year, date.month - 1, date.day).getDay();
  return `${WEEKDAY_SHORT[weekday]}, ${MONTH_SHORT[date.month - 1]} ${date.day}`;
}

// ---- categories --------------------------------------------------------------------

const CATEGORY_LABELS: Readonly<Record<string, string>> = {
  FOOD_AND_DRINK: 'Food & Drink',
  GENERAL_MERCHANDISE: 'Shopping',
  TRANSPORTATION: 'Transportation',
  ENTERTAINMENT: 'Entertainment',
  TRAVEL: 'Travel',
  PERSONAL_CARE: 'Personal Care',
  MEDICAL: 'Medical',
  LOAN_PAYMENTS: 'Loan Payments',
  BANK_FEES: 'Bank Fees',
  INCOME: 'Income',
  TRANSFER_IN: 'Transfer In',
  TRANSFER_OUT: 'Transfer Out',
  RENT_AND_UTILITIES: 'Rent & Utilities',
  HOME_IMPROVEMENT: 'Home',
  GOVERNMENT_AND_NON_PROFIT: 'Government'
};

/** The label of a category code; other texts become capitalised words. */
export function humanizeCategory(code: string | null | undefined): string {
  if (typeof code !== 'string' || code === '') return '';
  if (Object.hasOwn(CATEGORY_LABELS, code)) return CATEGORY_LABELS[code];
  return code
    .split('_')
    .map((piece) => piece.charAt(0).toUpperCase() + piece.slice(1).toLowerCase())
    .join(' ');
}
