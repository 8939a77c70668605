import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  UNSOLICITED_COMPLETION, claimPendingFlow, completeLinkFlow, finishLinkFlow, linkFlowPending, linkPageUrl,
  linkPayload, startLinkFlow, startNewLinkFlow
} from '../../src/lib/linkFlow';

const payload = { public_token: 'public-1', institution_id: null, institution_name: null, selected_account_ids: [] };

beforeEach(() => linkFlowPending.set(false));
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
