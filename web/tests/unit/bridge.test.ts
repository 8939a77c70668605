import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  NO_BRIDGE,
  errorText,
  hasNativeBridge,
  invoke,
  listen,
  pluginCommand
} from '../../src/lib/api/bridge';
import { PLUGIN, openUrl, reportPageLoaded } from '../../src/lib/api/plugins';
import {
  dispatchNative,
  errReply,
  installFakeBridge,
  okReply,
  removeFakeBridge
} from './fake-bridge';

afterEach(() => {
  removeFakeBridge();
  vi.restoreAllMocks();
});

describe('invoke', () => {
  it('sends the command and its arguments as one JSON message and resolves with the value', async () => {
    const bridge = installFakeBridge(() => okReply([{ id: 'a1', name: 'Checking' }]));
    const value = await invoke('get_transactions', { accountId: 'a1', limit: 5 });
    expect(value).toEqual([{ id: 'a1', name: 'Checking' }]);
    expect(bridge.messages).toEqual([
      { cmd: 'get_transactions', args: { accountId: 'a1', limit: 5 } }
    ]);
  });

  it('sends an empty argument object when none is given', async () => {
    const bridge = installFakeBridge(() => okReply(true));
    await expect(invoke('is_authenticated')).resolves.toBe(true);
    expect(bridge.messages).toEqual([{ cmd: 'is_authenticated', args: {} }]);
  });

  it.each([
    ['null', JSON.stringify({ ok: true, value: null }), null],
    ['absent', JSON.stringify({ ok: true }), null],
    ['false', JSON.stringify({ ok: true, value: false }), false],
    ['zero', JSON.stringify({ ok: true, value: 0 }), 0],
    ['empty text', JSON.stringify({ ok: true, value: '' }), '']
  ])('resolves a %s value as it came', async (_name, reply, expected) => {
    installFakeBridge(() => Promise.resolve(reply));
    await expect(invoke('lock_app')).resolves.toStrictEqual(expected);
  });

  it('rejects with the bare error text of a failed command', async () => {
    installFakeBridge(() => errReply('not authenticated'));
    const failure = await invoke('get_accounts').catch((e: unknown) => e);
    expect(failure).toBe('not authenticated');
    expect(errorText(failure)).toBe('not authenticated');
  });

  it('keeps error texts with quotes, newlines and non-ASCII intact', async () => {
    const text = 'DUPLICATE_INSTITUTION:Crédit "Mutuel"\nline two';
    installFakeBridge(() => errReply(text));
    // @ts-expect-error: the types want a publicToken; the failure is what is tested here
    await expect(invoke('exchange_public_token', {})).rejects.toBe(text);
  });

  it('answers concurrent calls each with its own reply, in whatever order they arrive', async () => {
    const pending = new Map<string, (reply: string) => void>();
    installFakeBridge(
      (message) =>
        new Promise<string>((resolve) => pending.set(JSON.parse(message).cmd, resolve))
    );
    const first = invoke('get_accounts');
    const second = invoke('get_alerts');
    pending.get('get_alerts')!(JSON.stringify({ ok: true, value: 'alerts' }));
    pending.get('get_accounts')!(JSON.stringify({ ok: false, error: 'database not open' }));
    await expect(second).resolves.toBe('alerts');
    await expect(first).rejects.toBe('database not open');
  });

  describe('without the native handler', () => {
    it.each([
      ['no webkit object', undefined],
      ['no message handlers', {}],
      ['no tavolen handler', { messageHandlers: {} }],
      ['a handler without postMessage', { messageHandlers: { tavolen: {} } }]
    ])('rejects with a clear text when there is %s', async (_name, webkit) => {
      if (webkit !== undefined) (globalThis as Record<string, unknown>).webkit = webkit;
      expect(hasNativeBridge()).toBe(false);
      await expect(invoke('is_authenticated')).rejects.toBe(NO_BRIDGE);
    });
  });

  it.each([
    ['throws an Error', () => { throw new Error('page not allowed'); }, 'page not allowed'],
    ['rejects with an Error', () => Promise.reject(new Error('handler gone')), 'handler gone'],
    ['rejects with text', () => Promise.reject('message too large'), 'message too large']
  ])('rejects with the text when the handler %s', async (_name, reply, expected) => {
    installFakeBridge(reply);
    await expect(invoke('get_accounts')).rejects.toBe(expected);
  });

  describe('malformed replies', () => {
    it.each([
      ['undefined', undefined, 'expected JSON text, got undefined'],
      ['an object instead of text', { ok: true, value: 1 }, 'expected JSON text, got object'],
      ['a number', 42, 'expected JSON text, got number'],
      ['text that is not JSON', '{"ok":tru', 'not valid JSON'],
      ['an empty text', '', 'not valid JSON'],
      ['JSON null', 'null', 'expected an object'],
      ['a JSON array', '[true, 1]', 'expected an object'],
      ['a JSON string', '"ok"', 'expected an object'],
      ['no ok flag', '{"value":1}', 'missing "ok" flag'],
      ['an ok flag that is text', '{"ok":"true","value":1}', 'missing "ok" flag'],
      ['an error that is not text', '{"ok":false,"error":{"code":1}}', 'error is not a string'],
      ['an error that is absent', '{"ok":false}', 'error is not a string']
    ])('rejects %s with a text naming the command', async (_name, reply, why) => {
      installFakeBridge(() => Promise.resolve(reply));
      await expect(invoke('get_forecast')).rejects.toBe(
        `malformed reply to command \`get_forecast\`: ${why}`
      );
    });
  });

  describe('arguments that cannot be sent', () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    it.each([
      ['a cycle', cyclic],
      ['a BigInt', { days: 30n }],
      ['an array', [1, 2]],
      ['null', null]
    ])('rejects %s without calling the native side', async (_name, args) => {
      const bridge = installFakeBridge(() => okReply(null));
      const failure = await invoke('get_networth_history', args as never).catch((e) => e);
      expect(failure).toMatch(/^invalid args for command `get_networth_history`: /);
      expect(bridge.messages).toEqual([]);
    });

    it('rejects an empty command name', async () => {
      const bridge = installFakeBridge(() => okReply(null));
      // @ts-expect-error: no command has an empty name; the bridge refuses one all the same
      await expect(invoke('')).rejects.toBe('invalid command name: expected a non-empty string');
      expect(bridge.messages).toEqual([]);
    });
  });
});

describe('listen', () => {
  it('hands the payload of each matching event to the handler until unlistened', () => {
    const seen: unknown[] = [];
    const unlisten = listen('sync-failed', (payload) => seen.push(payload));
    dispatchNative({ event: 'sync-failed', payload: { item_id: 'i1', message: 'boom' } });
    dispatchNative({ event: 'plaid-link-complete', payload: 'other' });
    dispatchNative({ event: 'sync-failed', payload: null });
    unlisten();
    dispatchNative({ event: 'sync-failed', payload: 'after' });
    expect(seen).toEqual([{ item_id: 'i1', message: 'boom' }, null]);
  });

  it.each([
    ['no detail', undefined],
    ['a null detail', null],
    ['a text detail', 'sync-failed'],
    ['no event name', { payload: 1 }],
    ['an event name that is not text', { event: 7, payload: 1 }],
    ['a name differing only in case', { event: 'Sync-Failed', payload: 1 }]
  ])('ignores an event with %s', (_name, detail) => {
    const handler = vi.fn();
    const unlisten = listen('sync-failed', handler);
    dispatchNative(detail);
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps other listeners when one is removed, and a second unlisten does nothing', () => {
    const first = vi.fn();
    const second = vi.fn();
    const unlistenFirst = listen('plaid-link-complete', first);
    const unlistenSecond = listen('plaid-link-complete', second);
    unlistenFirst();
    unlistenFirst();
    dispatchNative({ event: 'plaid-link-complete', payload: { public_token: 'p' } });
    unlistenSecond();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith({ public_token: 'p' });
  });

  it('delivers the payload object itself, not a copy turned into text', () => {
    const payload = { nested: { list: [1, 2, 3] }, text: '</script><b>x</b>' };
    let got: unknown;
    const unlisten = listen('e', (p) => (got = p));
    dispatchNative({ event: 'e', payload });
    unlisten();
    expect(got).toBe(payload);
  });
});

describe('helpers', () => {
  it.each([
    [new Error('boom'), 'boom'],
    ['plain text', 'plain text'],
    [42, '42'],
    [null, 'null'],
    [undefined, 'undefined'],
    [Object.create(null), 'unknown error']
  ])('errorText(%s) is %s', (reason, expected) => {
    expect(errorText(reason)).toBe(expected);
  });

  it('names plugin operations plugin:<plugin>|<operation>', () => {
    expect(pluginCommand('opener', 'open_url')).toBe('plugin:opener|open_url');
    expect(pluginCommand('updater', 'download_and_install')).toBe(
      'plugin:updater|download_and_install'
    );
  });
});

describe('plugin operations', () => {
  it('name the operations the shell grants', () => {
    expect(Object.values(PLUGIN)).toEqual([
      'plugin:app|page_loaded',
      'plugin:opener|open_url',
      'plugin:autostart|enable',
      'plugin:autostart|disable',
      'plugin:autostart|is_enabled',
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart'
    ]);
  });

  it('openUrl sends the URL and passes a refusal through unchanged', async () => {
    const bridge = installFakeBridge((message) =>
      JSON.parse(message).args.url.startsWith('https:')
        ? okReply(null)
        : errReply('URL not allowed by the opener scope: file:///etc/passwd')
    );
    await expect(openUrl('https://example.com/a?b=1')).resolves.toBeNull();
    await expect(openUrl('file:///etc/passwd')).rejects.toBe(
      'URL not allowed by the opener scope: file:///etc/passwd'
    );
    expect(bridge.messages).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/a?b=1' } },
      { cmd: 'plugin:opener|open_url', args: { url: 'file:///etc/passwd' } }
    ]);
  });
});

describe('reportPageLoaded', () => {
  it('invokes page_loaded with the path', async () => {
    const bridge = installFakeBridge(() => okReply(null));
    await reportPageLoaded('/popover');
    expect(bridge.messages).toEqual([{ cmd: 'plugin:app|page_loaded', args: { path: '/popover' } }]);
  });

  it.each([
    ['there is no native bridge', null],
    ['the shell refuses it', 'plugin operation not allowed']
  ])('only warns on the console when %s', async (_name, refusal) => {
    if (refusal) installFakeBridge(() => errReply(refusal));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(reportPageLoaded('/')).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith(
      '[tavolen] page_loaded not reported:',
      refusal ?? NO_BRIDGE
    );
  });
});
