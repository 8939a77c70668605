// A scripted native bridge for the Chromium tests, installed before any page
// script runs. `script` maps a command name to its answers (typed by the
// pages' map of commands, src/lib/api/commands.ts), taken in order
// (the last one repeats): {value}, {error}, {pending: true} (never answers),
// each with an optional delayMs, and with an optional hold: a name, answered
// only once the test calls window.__bridgeRelease(name), for a state that
// must last while the test looks at it. Commands without a script answer null.
// Every message is recorded in window.__bridgeCalls, and the moment it came
// (performance.now()) in window.__bridgeTimes; window.__bridgeOutstanding
// counts the answers still on their way, for a test that waits for the page
// to have taken them.

/**
 * @typedef {import('../../src/lib/api/commands').Commands} Commands
 */
/**
 * One answer to a command whose result is `T`.
 * @template T
 * @typedef {{ value?: T; error?: string; pending?: boolean; delayMs?: number; hold?: string }} Step
 */
/** @typedef {{ [K in keyof Commands]?: Step<Commands[K]['result']>[] }} BridgeScript */
/**
 * What the tests read back through the page.
 * @typedef {{
 *   __bridgeCalls: { cmd: string; args: Record<string, unknown> }[];
 *   __bridgeTimes: number[];
 *   __bridgeOutstanding: number;
 *   __bridgeRelease: (name: string) => void;
 *   webkit: unknown;
 * }} ScriptedWindow
 */

/** @param {BridgeScript} [script] */
export function installScriptedBridge(script) {
  const win = /** @type {ScriptedWindow} */ (/** @type {unknown} */ (window));
  /** @type {Map<string, Step<unknown>[]>} */
  const queues = new Map(
    Object.entries(script ?? {}).map(([cmd, steps]) => [cmd, [.../** @type {Step<unknown>[]} */ (steps)]])
  );
  /** @param {string} cmd @returns {Step<unknown>} */
  const next = (cmd) => {
    const steps = queues.get(cmd);
    if (!steps || steps.length === 0) return { value: null };
    return steps.length > 1 ? /** @type {Step<unknown>} */ (steps.shift()) : steps[0];
  };
  win.__bridgeCalls = [];
  win.__bridgeTimes = [];
  win.__bridgeOutstanding = 0;
  /** @type {{ name: string; answer: () => void }[]} */
  const held = [];
  win.__bridgeRelease = (name) => {
    for (const h of held.filter((h) => h.name === name)) h.answer();
    held.splice(0, held.length, ...held.filter((h) => h.name !== name));
  };
  win.webkit = {
    messageHandlers: {
      tavolen: {
        /** @param {string} message */
        postMessage(message) {
          const call = JSON.parse(message);
          win.__bridgeCalls.push(call);
          win.__bridgeTimes.push(performance.now());
          const step = next(call.cmd);
          if (step.pending) return new Promise(() => {});
          const reply = 'error' in step ? { ok: false, error: step.error } : { ok: true, value: step.value ?? null };
          /** @param {(reply: string) => void} resolve */
          const answer = (resolve) => {
            win.__bridgeOutstanding++;
            setTimeout(() => {
              win.__bridgeOutstanding--;
              resolve(JSON.stringify(reply));
            }, step.delayMs ?? 0);
          };
          const hold = step.hold;
          if (hold) return new Promise((resolve) => held.push({ name: hold, answer: () => answer(resolve) }));
          return new Promise(answer);
        }
      }
    }
  };
}
