// The pages' one road to the native side. Commands go out as JSON text through
// the WebKit script message handler "tavolen" and come back as a JSON reply
// envelope; events arrive as DOM events on window. docs/bridge.md is the
// contract this module shares with the shell and the browser tests, and
// commands.ts the names, arguments and results of the commands.
import type { CommandArgsOf, CommandName, CommandResultOf } from './commands';

/** The DOM event through which the shell delivers native events. */
export const NATIVE_EVENT = 'tavolen:event';

/** Text of the rejection when the page runs without the native handler. */
export const NO_BRIDGE =
  'Tavolen native bridge unavailable: this page is not running inside the Tavolen app';

export type Unlisten = () => void;
export type EventHandler<T = unknown> = (payload: T) => void;
export type CommandArgs = Record<string, unknown>;

interface ScriptMessageHandler {
  postMessage(message: string): unknown;
}

interface NativeEventDetail {
  event: string;
  payload: unknown;
}

function nativeHandler(): ScriptMessageHandler | null {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit;
  const handler = webkit?.messageHandlers?.tavolen as ScriptMessageHandler | undefined;
  return handler && typeof handler.postMessage === 'function' ? handler : null;
}

/** Whether the native bridge is present (false in a plain browser). */
export function hasNativeBridge(): boolean {
  return nativeHandler() !== null;
}

/**
 * Display text of a failed invocation: an error object's message, otherwise
 * the value itself as text. Commands fail with a bare message string, so this
 * is the native side's own text.
 */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  try {
    return String(reason);
  } catch {
    return 'unknown error';
  }
}

function encodeMessage(cmd: string, args: CommandArgs): string {
  if (typeof cmd !== 'string' || cmd.length === 0) {
    throw 'invalid command name: expected a non-empty string';
  }
  if (args === null || typeof args !== 'object' || Array.isArray(args)) {
    throw `invalid args for command \`${cmd}\`: expected an object`;
  }
  try {
    return JSON.stringify({ cmd, args });
  } catch (e) {
    // Cycles and BigInts cannot cross as JSON; say so instead of throwing a TypeError.
    throw `invalid args for command \`${cmd}\`: ${errorText(e)}`;
  }
}

function decodeReply<T>(cmd: string, reply: unknown): T {
  const malformed = (why: string) => `malformed reply to command \`${cmd}\`: ${why}`;
  if (typeof reply !== 'string') throw malformed(`expected JSON text, got ${typeof reply}`);
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    throw malformed('not valid JSON');
  }
  if (envelope === null || typeof envelope !== 'object' || Array.isArray(envelope)) {
    throw malformed('expected an object');
  }
  const { ok, value, error } = envelope as { ok?: unknown; value?: unknown; error?: unknown };
  if (ok === true) return (value === undefined ? null : value) as T;
  if (ok === false) {
    if (typeof error !== 'string') throw malformed('error is not a string');
    throw error;
  }
  throw malformed('missing "ok" flag');
}

/** The argument object may be left out when the command requires no key. */
export type InvokeArgs<K extends CommandName> =
  {} extends CommandArgsOf<K> ? [args?: CommandArgsOf<K>] : [args: CommandArgsOf<K>];

/**
 * Invokes a native command with one argument object. Resolves with the
 * command's result; rejects with the bare error text (a string), which pages
 * show as it is.
 */
export async function invoke<K extends CommandName>(cmd: K, ...rest: InvokeArgs<K>): Promise<CommandResultOf<K>> {
  const handler = nativeHandler();
  if (!handler) throw NO_BRIDGE;
  const given: unknown = rest[0];
  const message = encodeMessage(cmd, given === undefined ? {} : (given as CommandArgs));
  let reply: unknown;
  try {
    reply = await handler.postMessage(message);
  } catch (e) {
    // The handler itself refused the message (for instance a page that is not
    // allowed to reach the bridge): its text is the error.
    throw errorText(e);
  }
  return decodeReply<CommandResultOf<K>>(cmd, reply);
}

/** The command name of a plugin operation, e.g. plugin:opener|open_url. */
export function pluginCommand<P extends string, O extends string>(plugin: P, operation: O): `plugin:${P}|${O}` {
  return `plugin:${plugin}|${operation}`;
}

function isNativeEventDetail(detail: unknown): detail is NativeEventDetail {
  return (
    detail !== null &&
    typeof detail === 'object' &&
    typeof (detail as { event?: unknown }).event === 'string'
  );
}

/**
 * Calls `handler` with the payload of every native event named `event`.
 * Returns a function that stops listening; calling it again does nothing.
 */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  const onNativeEvent = (e: Event) => {
    const detail = (e as CustomEvent<unknown>).detail;
    if (!isNativeEventDetail(detail) || detail.event !== event) return;
    handler(detail.payload as T);
  };
  window.addEventListener(NATIVE_EVENT, onNativeEvent);
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    window.removeEventListener(NATIVE_EVENT, onNativeEvent);
  };
}
