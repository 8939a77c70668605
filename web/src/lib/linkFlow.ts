// Linking a bank through Plaid's hosted Link page: start (fetch a link token,
// open the page in the system browser) and finish (exchange the public token
// that the deep link brought back). Both resolve to a result and never reject.
//
// Any local program can hand the running app a tavolen://link-complete URL,
// which reaches every window as `plaid-link-complete`. A web view exchanges
// one only while a flow that it started itself is pending. The flag lives in
// this module rather than in a component, so a flow started on one page
// still completes on another.
import { get, writable } from 'svelte/store';
import { errorText } from './api/bridge';
import type { ExchangePayload } from './api/types';

export type LinkResult = { ok: true } | { ok: false; error: string };

const LINK_PAGE = 'https://cdn.plaid.com/link/v2/stable/link.html';
const DUPLICATE = 'DUPLICATE_INSTITUTION:';

export const UNSOLICITED_COMPLETION = '[tavolen] ignoring unsolicited plaid-link-complete';

/** Set by a new link's successful start, cleared by the completion that follows it. */
export const linkFlowPending = writable(false);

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
export async function startNewLinkFlow(deps: StartDeps): Promise<LinkResult> {
  const result = await startLinkFlow(deps);
  if (result.ok) linkFlowPending.set(true);
  return result;
}

/**
 * Takes the pending flow for the completion that has just arrived. False when
 * this web view has none: the event was not asked for and must not be exchanged.
 */
export function claimPendingFlow(): boolean {
  if (!get(linkFlowPending)) {
    console.warn(UNSOLICITED_COMPLETION);
    return false;
  }
  linkFlowPending.set(false);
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
