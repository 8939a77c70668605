// A stand-in for the WebKit script message handler: records every message and
// answers each with the reply the test queued (a raw value, so tests can hand
// back malformed replies too).
export interface FakeBridge {
  messages: unknown[];
  reply: (message: string) => unknown;
}

export function installFakeBridge(reply: FakeBridge['reply']): FakeBridge {
  const bridge: FakeBridge = { messages: [], reply };
  const handler = {
    postMessage(message: string) {
      bridge.messages.push(JSON.parse(message));
      return bridge.reply(message);
    }
  };
  (globalThis as Record<string, unknown>).webkit = { messageHandlers: { tavolen: handler } };
  return bridge;
}

export function removeFakeBridge(): void {
  delete (globalThis as Record<string, unknown>).webkit;
}

export function okReply(value: unknown): Promise<string> {
  return Promise.resolve(JSON.stringify({ ok: true, value }));
}

export function errReply(error: string): Promise<string> {
  return Promise.resolve(JSON.stringify({ ok: false, error }));
}

export function dispatchNative(detail: unknown): void {
  window.dispatchEvent(new CustomEvent('tavolen:event', { detail }));
}
