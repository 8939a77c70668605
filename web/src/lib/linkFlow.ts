// Linking a bank through Plaid's hosted Link page: start (fetch a link token,
// open the page in the system browser) and finish (exchange the public token
// that the deep link brought back). Both resolve to a result and never reject.
import { errorText } from './api/bridge';
import type { ExchangePayload } from './api/types';

export type LinkResult = { ok: true } | { ok: false; error: string };

const LINK_PAGE = 'https://cdn.plaid.com/link/v2/stable/link.html';
const DUPLICATE = 'DUPLICATE_INSTITUTION:';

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
