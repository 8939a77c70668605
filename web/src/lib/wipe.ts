// Deleting all data: what the wipe's answer means for this web view. A wipe
// that could not delete everything still deletes the store and locks the
// session, then answers with what stayed; the page of a deleted store must
// not stay on screen then, but that text must.
import { writable } from 'svelte/store';
import { errorText } from './api/bridge';

export type WipeOutcome =
  | { kind: 'wiped' }
  | { kind: 'locked'; leftovers: string }
  | { kind: 'failed'; error: string };

/** What a wipe that ended the session left behind, for the lock screen, until dismissed or the next unlock. */
export const wipeLeftovers = writable<string | null>(null);

export interface WipeDeps {
  wipeAllData: () => Promise<unknown>;
  isAuthenticated: () => Promise<boolean>;
}

/**
 * Runs the wipe. A rejection came before the lock ("failed": nothing was
 * deleted, the page stays) only if the session still answers that it is
 * unlocked; when it cannot say, the lock screen is the safe place, as its
 * unlock asks the session first and goes straight back in.
 */
export async function runWipe(deps: WipeDeps): Promise<WipeOutcome> {
  try {
    await deps.wipeAllData();
    return { kind: 'wiped' };
  } catch (e) {
    console.error('[tavolen] wipeAllData failed:', e);
    const text = errorText(e);
    const open = await deps.isAuthenticated().then(
      (unlocked) => unlocked === true,
      () => false
    );
    return open ? { kind: 'failed', error: text } : { kind: 'locked', leftovers: text };
  }
}
