// Linking a bank through Plaid's hosted Link page: start (fetch a link token,
// open the page in the system browser) and finish (exchange the public token
// that the deep link brought back). Both resolve to a result and never reject.
//
// Any local program can hand the running app a tavolen://link-complete URL,
// which reaches every window as `plaid-link-complete`. A web view exchanges
// one only while a flow that it started itself is pending. The pending flows
// and the completion's handling live in this module, run by the root layout
// rather than by a component, so a flow started on one page completes
// whichever page the user is on when the browser comes back.
import { derived, get, writable } from 'svelte/store';
import { errorText } from './api/bridge';
import type { ExchangePayload } from './api/types';

export type LinkResult = { ok: true } | { ok: false; error: string };

const LINK_PAGE = 'https://cdn.plaid.com/link/v2/stable/link.html';
const DUPLICATE = 'DUPLICATE_INSTITUTION:';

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

/**
 * Handles a `plaid-link-complete` event for this web view: exchanges it when a
 * flow of its own is pending, tells the observers registered when it arrived
 * (each page that was waiting still hears of the follow-up sync's end after
 * it has gone; one that came meanwhile, perhaps with a flow of its own, is
 * left alone), and leaves a failure's text for whoever shows it.
 */
export async function handleLinkCompletion(deps: FinishDeps & { syncAll: () => Promise<unknown> }, event: unknown) {
  if (!claimPendingFlow()) return;
  const observers = get(linkObservers);
  observers.forEach((o) => o.arrived?.());
  linkFinishError.set(null);
  const result = await completeLinkFlow(
    { ...deps, onlinked: () => observers.forEach((o) => o.linked?.()) },
    linkPayload(event)
  );
  if (!result.ok) linkFinishError.set(result.error);
  observers.forEach((o) => o.settled?.());
}
