// The round avatar beside an account or a transaction: a muted colour picked
// by the label's first character and that label's initial.

export const AVATAR_PALETTE = ['#c4b5a0', '#a3b8c2', '#b5bfa3', '#c2a3b5', '#b5a3c2', '#a0b5b0'] as const;

/**
 * The palette entry of the label's first UTF-16 code unit (untrimmed). An
 * empty label has no first character and takes the first entry.
 */
export function avatarColor(label: string | null | undefined): string {
  const code = typeof label === 'string' && label !== '' ? label.charCodeAt(0) : 0;
  return AVATAR_PALETTE[code % AVATAR_PALETTE.length];
}

/** The first character of the trimmed label in upper case; "?" when nothing is left. */
export function avatarInitial(label: string | null | undefined): string {
  const trimmed = typeof label === 'string' ? label.trim() : '';
  if (trimmed === '') return '?';
  // A whole code point, so an emoji or a letter outside the BMP stays whole.
  return String.fromCodePoint(trimmed.codePointAt(0)!).toUpperCase();
}
