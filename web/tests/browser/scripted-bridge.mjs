// A scripted native bridge for the Chromium tests, installed before any page
// script runs. `script` maps a command name to its answers, taken in order
// (the last one repeats): {value}, {error}, {pending: true} (never answers),
// each with an optional delayMs. Commands without a script answer null.
// Every message is recorded in window.__bridgeCalls, and the moment it came
// (performance.now()) in window.__bridgeTimes.
export function installScriptedBridge(script) {
  const queues = new Map(Object.entries(script ?? {}).map(([cmd, steps]) => [cmd, [...steps]]));
  const next = (cmd) => {
    const steps = queues.get(cmd);
    if (!steps || steps.length === 0) return { value: null };
    return steps.length > 1 ? steps.shift() : steps[0];
  };
  window.__bridgeCalls = [];
  window.__bridgeTimes = [];
  window.webkit = {
    messageHandlers: {
      tavolen: {
        postMessage(message) {
          const call = JSON.parse(message);
          window.__bridgeCalls.push(call);
          window.__bridgeTimes.push(performance.now());
          const step = next(call.cmd);
          if (step.pending) return new Promise(() => {});
          const reply = 'error' in step ? { ok: false, error: step.error } : { ok: true, value: step.value ?? null };
          return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(reply)), step.delayMs ?? 0));
        }
      }
    }
  };
}
