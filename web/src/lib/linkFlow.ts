// Linking a bank through Plaid's hosted Link page: start (fetch a link token,
// open the page in the system browser) and finish (exchange the public token
// that the deep link brought back). Both resolve to a result and never reject.
//
// Any local program can hand the running app a tavolen://link-complete URL,
// which reaches every window as `plaid-link-complete`. A web view exchanges
// one only while a flow that it started itself is pending. The pending flows
// and the completion's handling live in this module, run by the root layout
// rather than by a component, so a flow started on one page completes
// whichever page the user is on when the browser comes back. A completion
// that comes while the session is locked is held, with its public token, and
// exchanged after the next unlock: the exchange would only fail on the lock.
import { derived, get, writable } from 'svelte/store';
import { errorText } from './api/bridge';
import type { ExchangePayload } from './api/types';

/** `locked`: the exchange found the session locked; the completion can still be exchanged after an unlock. */
export type LinkResult = { ok: true } | { ok: false; error: string; locked?: true };

const LINK_PAGE = 'https://cdn.plaid.com/link/v2/stable/link.html';
const DUPLICATE = 'DUPLICATE_INSTITUTION:';
// The guard's answer to a data command of a locked session.
const NOT_AUTHENTICATED = 'not authenticated';

export const UNSOLICITED_COMPLETION = '[tavolen] ignoring unsolicited plaid-link-complete';

/** Plaid's link token lives four hours; a flow can complete no later than that. */
export const LINK_FLOW_LIFETIME_MS = 4 * 60 * 60 * 1000;

/**
 * The deadline (ms since the epoch) of each new link whose start opened the
 * Link page, oldest first. A completion takes one; a deadline that has passed
 * is dropped, as its flow can no longer complete.
 */
export const pendingFlows = writable<number[]>([]);

/** Whether a flow of this web view may still complete. */
export const linkFlowPending = derived(pendingFlows, (flows) => flows.length > 0);

/** The text of the last completion that failed, until the next start or a dismissal. */
export const linkFinishError = writable<string | null>(null);

/**
 * Completions that found the session locked, oldest first. Each has already
 * taken its pending flow, so it stays this web view's until it is exchanged.
 */
export const heldCompletions = writable<ExchangePayload[]>([]);

function names(list: string[]): string {
  return list.length < 2 ? list.join('') : `${list.slice(0, -1).join(', ')} and ${list.at(-1)}`;
}

/** What the lock screen says while completions wait for the unlock; null when none waits. */
export function heldCompletionsText(held: ExchangePayload[]): string | null {
  if (held.length === 0) return null;
  const institutions = [...new Set(held.map((p) => p.institution_name?.trim() || 'your bank'))];
  return `Unlock Tavolen to finish linking ${names(institutions)}.`;
}

/**
 * Who wants to hear about completions: an empty state shows a completion as
 * under way from its arrival, reloads its page when accounts were linked and
 * returns its button to idle once it has settled.
 */
export interface LinkObserver {
  arrived?: () => void;
  linked?: () => void;
  settled?: () => void;
}

/** The observers now registered; the layout's banner shows errors only when there are none. */
export const linkObservers = writable<LinkObserver[]>([]);

export function observeLinks(observer: LinkObserver): () => void {
  linkObservers.update((list) => [...list, observer]);
  return () => linkObservers.update((list) => list.filter((o) => o !== observer));
}

function openFlows(now: number): number[] {
  return get(pendingFlows).filter((deadline) => deadline > now);
}

// The host is fixed here, never taken from a command or an event.
export function linkPageUrl(token: string): string {
  return `${LINK_PAGE}?token=${encodeURIComponent(token)}`;
}

export interface StartDeps {
  fetchLinkToken: () => Promise<string>;
  openUrl: (url: string) => Promise<unknown>;
}

export async function startLinkFlow(deps: StartDeps): Promise<LinkResult> {
  let token: string;
  try {
    token = await deps.fetchLinkToken();
  } catch {
    return { ok: false, error: "Couldn't reach Plaid — check your connection and try again." };
  }
  try {
    await deps.openUrl(linkPageUrl(token));
  } catch {
    return { ok: false, error: 'Failed to open bank connection. Please try again.' };
  }
  return { ok: true };
}

/**
 * Starts the link of a new institution: a start that opened the Link page
 * leaves this web view waiting for its completion. A re-authentication uses
 * `startLinkFlow` alone, since its completion comes back as another event.
 */
export async function startNewLinkFlow(deps: StartDeps, now: () => number = Date.now): Promise<LinkResult> {
  const result = await startLinkFlow(deps);
  if (result.ok) pendingFlows.set([...openFlows(now()), now() + LINK_FLOW_LIFETIME_MS]);
  return result;
}

/**
 * Takes the pending flow for the completion that has just arrived. False when
 * this web view has none: the event was not asked for and must not be exchanged.
 */
export function claimPendingFlow(now: number = Date.now()): boolean {
  const flows = openFlows(now);
  pendingFlows.set(flows.slice(1));
  if (flows.length === 0) {
    console.warn(UNSOLICITED_COMPLETION);
    return false;
  }
  return true;
}

/** The exchange's payload from the event as it arrived, whatever its shape. */
export function linkPayload(event: unknown): ExchangePayload {
  const e = (event !== null && typeof event === 'object' ? event : {}) as Partial<ExchangePayload>;
  return {
    public_token: e.public_token ?? '',
    institution_id: e.institution_id ?? null,
    institution_name: e.institution_name ?? null,
    selected_account_ids: e.selected_account_ids ?? []
  };
}

export interface FinishDeps {
  exchangeToken: (payload: ExchangePayload) => Promise<unknown>;
}

export async function finishLinkFlow(deps: FinishDeps, payload: ExchangePayload): Promise<LinkResult> {
  try {
    await deps.exchangeToken(payload);
    return { ok: true };
  } catch (e) {
    const text = errorText(e);
    if (text === NOT_AUTHENTICATED) {
      return { ok: false, locked: true, error: 'Tavolen was locked before the bank link could finish.' };
    }
    if (text.startsWith(DUPLICATE)) {
      const name = text.replace(DUPLICATE, '');
      return { ok: false, error: `${name} is already connected. Disconnect it first if you want to re-link.` };
    }
    return { ok: false, error: 'Failed to link bank account. Please try again.' };
  }
}

export interface CompleteDeps extends FinishDeps {
  syncAll: () => Promise<unknown>;
  onlinked?: () => void;
}

/**
 * Finishes a link and, when the exchange succeeded, tells the caller, runs the
 * follow-up sync (its outcome does not matter: the accounts are stored) and
 * tells the caller again once it has ended.
 */
export async function completeLinkFlow(deps: CompleteDeps, payload: ExchangePayload): Promise<LinkResult> {
  const result = await finishLinkFlow(deps, payload);
  if (!result.ok) return result;
  deps.onlinked?.();
  try {
    await deps.syncAll();
  } catch {
    // Failures of the sync reach the user through the dashboard's banner.
  }
  deps.onlinked?.();
  return result;
}

export interface CompletionDeps extends FinishDeps {
  syncAll: () => Promise<unknown>;
  /** Whether this web view shows its lock screen now. */
  locked: () => boolean;
  /** The exchange found the session locked although this web view was not: it is to show the lock screen. */
  onLocked: () => void;
}

/**
 * Handles a `plaid-link-complete` event for this web view: exchanges it when a
 * flow of its own is pending, or holds it for the next unlock while locked.
 */
export async function handleLinkCompletion(deps: CompletionDeps, event: unknown) {
  if (!claimPendingFlow()) return;
  const payload = linkPayload(event);
  if (!deps.locked() && (await exchangeCompletion(deps, payload))) return;
  // Locked when it came, or the exchange found the session locked: kept for
  // the next unlock, and the lock screen shown if it is not yet.
  heldCompletions.update((held) => [...held, payload]);
  if (!deps.locked()) deps.onLocked();
}

/**
 * Exchanges one completion, tells the observers registered when it arrived
 * (each page that was waiting still hears of the follow-up sync's end after
 * it has gone; one that came meanwhile, perhaps with a flow of its own, is
 * left alone), and leaves a failure's text for whoever shows it. False when
 * the session was locked: the completion is then not used up, and the caller
 * keeps it.
 */
async function exchangeCompletion(deps: CompletionDeps, payload: ExchangePayload): Promise<boolean> {
  const observers = get(linkObservers);
  observers.forEach((o) => o.arrived?.());
  linkFinishError.set(null);
  const result = await completeLinkFlow(
    { ...deps, onlinked: () => observers.forEach((o) => o.linked?.()) },
    payload
  );
  if (!result.ok && !result.locked) linkFinishError.set(result.error);
  observers.forEach((o) => o.settled?.());
  return result.ok || !result.locked;
}

/**
 * Exchanges the completions held while locked, oldest first. The layout runs
 * this when an unlock has succeeded and before it shows the pages again, so
 * that they load with the new accounts. Answers how many were linked, or null
 * when the session turned out locked again: that completion and the ones
 * after it stay held.
 */
export async function exchangeHeldCompletions(deps: FinishDeps): Promise<number | null> {
  const held = get(heldCompletions);
  heldCompletions.set([]);
  let linked = 0;
  for (const [at, payload] of held.entries()) {
    const result = await finishLinkFlow(deps, payload);
    if (result.ok) {
      linked++;
    } else if (result.locked) {
      heldCompletions.update((later) => [...held.slice(at), ...later]);
      return null;
    } else {
      linkFinishError.set(result.error);
    }
  }
  return linked;
}

/**
 * The follow-up of held completions that were linked, once the pages are
 * back: one sync for them all, then the pages shown by then reload, as after
 * any link.
 */
export async function syncAfterHeldLinks(deps: { syncAll: () => Promise<unknown> }) {
  try {
    await deps.syncAll();
  } catch {
    // As after any link: the dashboard's banner reports sync failures.
  }
  get(linkObservers).forEach((o) => o.linked?.());
}
