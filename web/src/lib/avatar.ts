// The round avatar beside an account or a transaction: a colour from a small
// palette chosen by the label's first UTF-16 code unit, and the label's initial.

export const AVATAR_PALETTE = ['#c4b5a0', '#a3b8c2', '#b5bfa3', '#c2a3b5', '#b5a3c2', '#a0b5b0'] as const;

/** An empty label has no first character to choose by; it gets a neutral grey. */
export const AVATAR_NO_LABEL = '#a0aec0';

/** The palette entry of the label's first code unit modulo 6; the label is not trimmed. */
export function avatarColor(label: string | null | undefined): string {
  if (typeof label !== 'string' || label.length === 0) return AVATAR_NO_LABEL;
  return AVATAR_PALETTE[label.charCodeAt(0) % AVATAR_PALETTE.length];
}

/** The first character of the trimmed label in upper case, or "?" for a blank label. */
export function avatarInitial(label: string | null | undefined): string {
  const trimmed = typeof label === 'string' ? label.trim() : '';
  if (trimmed.length === 0) return '?';
  // A whole code point, so an emoji or an astral letter is never cut in half.
  return String.fromCodePoint(trimmed.codePointAt(0) ?? 0x3f).toUpperCase();
}
