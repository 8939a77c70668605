import { describe, expect, it } from 'vitest';
import { finishLinkFlow, linkPageUrl, startLinkFlow } from '../../src/lib/linkFlow';

const payload = { public_token: 'public-1', institution_id: null, institution_name: null, selected_account_ids: [] };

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
