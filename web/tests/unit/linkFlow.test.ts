import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import {
  LINK_FLOW_LIFETIME_MS, UNSOLICITED_COMPLETION, claimPendingFlow, completeLinkFlow, exchangeHeldCompletions,
  finishLinkFlow, handleLinkCompletion, heldCompletions, heldCompletionsText, linkFinishError, linkFlowPending,
  linkObservers, linkPageUrl, linkPayload, observeLinks, pendingFlows, startLinkFlow, startNewLinkFlow,
  syncAfterHeldLinks
} from '../../src/lib/linkFlow';

const payload = { public_token: 'public-1', institution_id: null, institution_name: null, selected_account_ids: [] };

// An unlocked web view.
const unlocked = { locked: () => false, onLocked: () => {} };

beforeEach(() => {
  pendingFlows.set([]);
  heldCompletions.set([]);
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
      ...unlocked,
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
      ...unlocked,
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

describe('a completion while locked', () => {
  const opened = { fetchLinkToken: async () => 't', openUrl: async () => {} };
  const harbor = { public_token: 'public-harbor', institution_id: 'ins_1', institution_name: 'Harbor Credit Union' };

  /** A web view whose lock the test sets, and whose exchanges answer from `answers` in turn (then succeed). */
  function view(answers: (string | null)[] = []) {
    const steps: string[] = [];
    const deps = {
      locked: () => state.locked,
      onLocked: () => void steps.push('lock screen'),
      exchangeToken: async (p: { public_token: string }) => {
        steps.push(`exchange ${p.public_token}`);
        const refusal = answers.shift();
        if (refusal) throw refusal;
        return [];
      },
      syncAll: async () => void steps.push('sync')
    };
    const state = { locked: false, steps, deps };
    return state;
  }

  it('is held with its public token until the unlock, then exchanged once, and synced after', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const v = view();
    await startNewLinkFlow(opened);
    v.locked = true;
    await handleLinkCompletion(v.deps, harbor);
    // One nobody asked for is not held.
    await handleLinkCompletion(v.deps, { public_token: 'public-forged' });
    expect(v.steps).toEqual([]);
    expect(get(heldCompletions)).toEqual([{ ...harbor, selected_account_ids: [] }]);
    expect(heldCompletionsText(get(heldCompletions))).toBe('Unlock Tavolen to finish linking Harbor Credit Union.');
    expect(get(linkFlowPending)).toBe(false);

    // Before the pages are back: the exchange alone.
    expect(await exchangeHeldCompletions(v.deps)).toBe(1);
    expect(v.steps).toEqual(['exchange public-harbor']);
    expect(get(heldCompletions)).toEqual([]);
    expect(await exchangeHeldCompletions(v.deps)).toBe(0);
    expect(v.steps).toHaveLength(1);

    // Then the pages shown by the end of the sync reload.
    const heard: string[] = [];
    observeLinks({ arrived: () => void heard.push('arrived'), linked: () => void heard.push('linked'), settled: () => void heard.push('settled') });
    await syncAfterHeldLinks({ syncAll: () => Promise.reject('sync failed: Plaid network error') });
    expect(heard).toEqual(['linked']);
    expect(get(linkFinishError)).toBeNull();
  });

  it('stays held when the exchange finds the session locked, and the web view is sent to its lock screen', async () => {
    const v = view(['not authenticated']);
    const settled = vi.fn();
    observeLinks({ settled });
    await startNewLinkFlow(opened);
    await handleLinkCompletion(v.deps, harbor);
    expect(v.steps).toEqual(['exchange public-harbor', 'lock screen']);
    expect(get(heldCompletions).map((p) => p.public_token)).toEqual(['public-harbor']);
    expect(get(linkFinishError)).toBeNull();
    expect(settled).toHaveBeenCalledTimes(1);

    expect(await exchangeHeldCompletions(v.deps)).toBe(1);
    expect(v.steps).toEqual(['exchange public-harbor', 'lock screen', 'exchange public-harbor']);
    expect(get(heldCompletions)).toEqual([]);
  });

  it('keeps the rest in order when the session is locked again during the exchanges', async () => {
    const v = view([null, 'not authenticated']);
    for (let n = 0; n < 3; n++) await startNewLinkFlow(opened);
    v.locked = true;
    for (const token of ['public-1', 'public-2', 'public-3']) await handleLinkCompletion(v.deps, { public_token: token });
    expect(await exchangeHeldCompletions(v.deps)).toBeNull();
    expect(v.steps).toEqual(['exchange public-1', 'exchange public-2']);
    expect(get(heldCompletions).map((p) => p.public_token)).toEqual(['public-2', 'public-3']);
  });

  it('takes any other refusal after the unlock as the link\'s failure', async () => {
    const v = view(['Plaid exchange_public_token failed: Plaid API error (HTTP 400): INVALID_PUBLIC_TOKEN - expired']);
    for (let n = 0; n < 2; n++) await startNewLinkFlow(opened);
    v.locked = true;
    await handleLinkCompletion(v.deps, harbor);
    await handleLinkCompletion(v.deps, { public_token: 'public-2' });
    expect(await exchangeHeldCompletions(v.deps)).toBe(1);
    expect(v.steps).toEqual(['exchange public-harbor', 'exchange public-2']);
    expect(get(heldCompletions)).toEqual([]);
    expect(get(linkFinishError)).toBe('Failed to link bank account. Please try again.');
  });

  it('names what waits on the lock screen', () => {
    const held = (...names: (string | null)[]) => names.map((institution_name) => ({ ...payload, institution_name }));
    expect(heldCompletionsText([])).toBeNull();
    for (const [list, text] of [
      [held(null), 'Unlock Tavolen to finish linking your bank.'],
      [held('  '), 'Unlock Tavolen to finish linking your bank.'],
      [held('Harbor Credit Union', 'Tartan Bank'), 'Unlock Tavolen to finish linking Harbor Credit Union and Tartan Bank.'],
      [held('A', null, 'A', 'B'), 'Unlock Tavolen to finish linking A, your bank and B.']
    ] as const) {
      expect(heldCompletionsText([...list])).toBe(text);
    }
  });

  it('tells a refusal on the lock from the other refusals', async () => {
    expect(await finishLinkFlow({ exchangeToken: () => Promise.reject('not authenticated') }, payload))
      .toMatchObject({ ok: false, locked: true });
    for (const other of ['database not open', 'Database error: not authenticated', 'state mutex poisoned']) {
      expect(await finishLinkFlow({ exchangeToken: () => Promise.reject(other) }, payload))
        .toEqual({ ok: false, error: 'Failed to link bank account. Please try again.' });
    }
  });
});
