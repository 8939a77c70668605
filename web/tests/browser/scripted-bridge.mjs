// A scripted native bridge for the Chromium tests, installed before any page
// script runs. `script` maps a command name to its answers, taken in order
// (the last one repeats): {value}, {error}, {pending: true} (never answers),
// each with an optional delayMs, and with an optional hold: a name, answered
// only once the test calls window.__bridgeRelease(name), for a state that
// must last while the test looks at it. Commands without a script answer null.
// Every message is recorded in window.__bridgeCalls, and the moment it came
// (performance.now()) in window.__bridgeTimes; window.__bridgeOutstanding
// counts the answers still on their way, for a test that waits for the page
// to have taken them.
export function installScriptedBridge(script) {
  const queues = new Map(Object.entries(script ?? {}).map(([cmd, steps]) => [cmd, [...steps]]));
  const next = (cmd) => {
    const steps = queues.get(cmd);
    if (!steps || steps.length === 0) return { value: null };
    return steps.length > 1 ? steps.shift() : steps[0];
  };
  window.__bridgeCalls = [];
  window.__bridgeTimes = [];
  window.__bridgeOutstanding = 0;
  const held = [];
  window.__bridgeRelease = (name) => {
    for (const h of held.filter((h) => h.name === name)) h.answer();
    held.splice(0, held.length, ...held.filter((h) => h.name !== name));
  };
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
          const answer = (resolve) => {
            window.__bridgeOutstanding++;
            setTimeout(() => {
              window.__bridgeOutstanding--;
              resolve(JSON.stringify(reply));
            }, step.delayMs ?? 0);
          };
          if (step.hold) return new Promise((resolve) => held.push({ name: step.hold, answer: () => answer(resolve) }));
          return new Promise(answer);
        }
      }
    }
  };
}
