import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  LINK_FLOW_LIFETIME_MS, UNSOLICITED_COMPLETION, claimPendingFlow, completeLinkFlow, finishLinkFlow,
  handleLinkCompletion, linkFinishError, linkFlowPending, linkObservers, linkPageUrl, linkPayload,
  observeLinks, pendingFlows, startLinkFlow, startNewLinkFlow
} from '../../src/lib/linkFlow';

const payload = { public_token: 'public-1', institution_id: null, institution_name: null, selected_account_ids: [] };

beforeEach(() => {
  pendingFlows.set([]);
  linkObservers.set([]);
  linkFinishError.set(null);
});
afterEach(() => vi.restoreAllMocks());

describe('link flow', () => {
  it('opens the hosted Link page with the token encoded', async () => {
    const opened: string[] = [];
    const result = await startLinkFlow({
      fetchLinkToken: async () => 'link-sandbox/1 &2',
      openUrl: async (url) => void opened.push(url)
    });
    expect(result).toEqual({ ok: true });
    expect(opened).toEqual([linkPageUrl('link-sandbox/1 &2')]);
    expect(opened[0]).toMatch(/^https:\/\/[^/]+\/link\/v2\/stable\/link\.html\?token=link-sandbox%2F1%20%262$/);
  });

  it('names what failed, without the native text', async () => {
    expect(await startLinkFlow({ fetchLinkToken: () => Promise.reject('Plaid not configured'), openUrl: async () => {} }))
      .toEqual({ ok: false, error: "Couldn't reach Plaid — check your connection and try again." });
    expect(await startLinkFlow({ fetchLinkToken: async () => 't', openUrl: () => Promise.reject('denied') }))
      .toEqual({ ok: false, error: 'Failed to open bank connection. Please try again.' });
  });

  it('turns a duplicate institution into a sentence', async () => {
    expect(await finishLinkFlow({ exchangeToken: async () => [] }, payload)).toEqual({ ok: true });
    expect(await finishLinkFlow({ exchangeToken: () => Promise.reject('DUPLICATE_INSTITUTION:First Platypus Bank') }, payload))
      .toEqual({ ok: false, error: 'First Platypus Bank is already connected. Disconnect it first if you want to re-link.' });
    expect(await finishLinkFlow({ exchangeToken: () => Promise.reject(new Error('Database error: locked')) }, payload))
      .toEqual({ ok: false, error: 'Failed to link bank account. Please try again.' });
  });
});

describe('pending flow', () => {
  it('is set only by a new link\'s start that opened the page, and taken once by the completion', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await startNewLinkFlow({ fetchLinkToken: () => Promise.reject('down'), openUrl: async () => {} });
    await startNewLinkFlow({ fetchLinkToken: async () => 't', openUrl: () => Promise.reject('denied') });
    // A re-authentication opens the same page but waits for another event.
    await startLinkFlow({ fetchLinkToken: async () => 'update-token', openUrl: async () => {} });
    expect(get(linkFlowPending)).toBe(false);
    expect(claimPendingFlow()).toBe(false);
    expect(warn).toHaveBeenLastCalledWith(UNSOLICITED_COMPLETION);

    await startNewLinkFlow({ fetchLinkToken: async () => 't', openUrl: async () => {} });
    expect(get(linkFlowPending)).toBe(true);
    expect(claimPendingFlow()).toBe(true);
    expect(get(linkFlowPending)).toBe(false);
    expect(claimPendingFlow()).toBe(false);
    expect(warn).toHaveBeenCalledTimes(2);
  });

  it('builds the payload from whatever the event carried', () => {
    expect(linkPayload({ public_token: 'p', institution_id: 'ins_1', institution_name: 'Bank' }))
      .toEqual({ public_token: 'p', institution_id: 'ins_1', institution_name: 'Bank', selected_account_ids: [] });
    for (const odd of [null, undefined, 'text', 7, []]) {
      expect(linkPayload(odd)).toEqual({ public_token: '', institution_id: null, institution_name: null, selected_account_ids: [] });
    }
  });

  it('tells the caller before and after the follow-up sync, even when the sync fails', async () => {
    const steps: string[] = [];
    const result = await completeLinkFlow({
      exchangeToken: async () => void steps.push('exchange'),
      syncAll: async () => {
        steps.push('sync');
        throw 'sync failed: Plaid network error';
      },
      onlinked: () => void steps.push('linked')
    }, payload);
    expect(result).toEqual({ ok: true });
    expect(steps).toEqual(['exchange', 'linked', 'sync', 'linked']);
  });

  it('neither syncs nor tells the caller when the exchange fails', async () => {
    const steps: string[] = [];
    const result = await completeLinkFlow({
      exchangeToken: () => Promise.reject('DUPLICATE_INSTITUTION:'),
      syncAll: async () => void steps.push('sync'),
      onlinked: () => void steps.push('linked')
    }, payload);
    expect(result).toEqual({ ok: false, error: ' is already connected. Disconnect it first if you want to re-link.' });
    expect(steps).toEqual([]);
  });
});

describe('pending flows over time', () => {
  const opened = { fetchLinkToken: async () => 't', openUrl: async () => {} };

  it('expire with the link token, and an expired one is not exchanged', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const start = 1_000_000;
    await startNewLinkFlow(opened, () => start);
    expect(claimPendingFlow(start + LINK_FLOW_LIFETIME_MS - 1)).toBe(true);

    await startNewLinkFlow(opened, () => start);
    expect(claimPendingFlow(start + LINK_FLOW_LIFETIME_MS)).toBe(false);
    expect(get(linkFlowPending)).toBe(false);
  });

  it('count each start: an abandoned flow and the one started after it both complete once', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await startNewLinkFlow(opened);
    await startNewLinkFlow(opened);
    expect(get(pendingFlows)).toHaveLength(2);
    expect(claimPendingFlow()).toBe(true);
    expect(get(linkFlowPending)).toBe(true);
    expect(claimPendingFlow()).toBe(true);
    expect(claimPendingFlow()).toBe(false);
  });

  it('a new start drops the deadlines that have passed', async () => {
    await startNewLinkFlow(opened, () => 0);
    await startNewLinkFlow(opened, () => LINK_FLOW_LIFETIME_MS + 5);
    expect(get(pendingFlows)).toEqual([2 * LINK_FLOW_LIFETIME_MS + 5]);
  });
});

describe('handling a completion', () => {
  const opened = { fetchLinkToken: async () => 't', openUrl: async () => {} };

  it('tells the observers present at its arrival of the link twice, even one that left meanwhile, and of its end', async () => {
    const steps: string[] = [];
    await startNewLinkFlow(opened);
    const stop = observeLinks({
      arrived: () => void steps.push('arrived'),
      linked: () => void steps.push('linked'),
      settled: () => void steps.push('settled')
    });
    const late = vi.fn();
    await handleLinkCompletion({
      exchangeToken: async () => void steps.push('exchange'),
      syncAll: async () => {
        stop();
        // One that came meanwhile may have a flow of its own: it hears nothing of this one.
        observeLinks({ arrived: late, linked: late, settled: late });
        steps.push('sync');
      }
    }, payload);
    expect(steps).toEqual(['arrived', 'exchange', 'linked', 'sync', 'linked', 'settled']);
    expect(late).not.toHaveBeenCalled();
    expect(get(linkFlowPending)).toBe(false);
    expect(get(linkFinishError)).toBeNull();
  });

  it('leaves a refusal\'s text for whoever shows it, and ignores a completion nobody asked for', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const exchanged: string[] = [];
    const deps = {
      exchangeToken: (p: { public_token: string }) => {
        exchanged.push(p.public_token);
        return Promise.reject('DUPLICATE_INSTITUTION:Harbor');
      },
      syncAll: async () => {}
    };
    await handleLinkCompletion(deps, { public_token: 'unasked' });
    expect(exchanged).toEqual([]);
    expect(warn).toHaveBeenLastCalledWith(UNSOLICITED_COMPLETION);

    await startNewLinkFlow(opened);
    const settled = vi.fn();
    observeLinks({ settled });
    await handleLinkCompletion(deps, { public_token: 'public-1' });
    expect(exchanged).toEqual(['public-1']);
    expect(get(linkFinishError)).toBe('Harbor is already connected. Disconnect it first if you want to re-link.');
    expect(settled).toHaveBeenCalledTimes(1);
  });
});
