// The headless test driver (tavolen-driver: the app's commands without
// windows) on the same data folder and keyring as the real app, for building
// a store before the app starts: it unlocks, links and syncs through the same
// commands the pages call, and can move the core's clock between steps.
//
//   const driver = await startDriver({ args: banks.appArgs() });
//   await driver.invoke('unlock_app');
//   await driver.setClock('2025-02-10T15:00:00Z');
//   await driver.invoke('sync_all');
//   await driver.stop();
//
// Never run it while the app runs: both would open the one store.
// TAVOLEN_DRIVER names the executable (CTest sets it).
import { createInterface } from 'node:readline';
import { endTracked, spawnTracked } from './processes.mjs';

// How long the driver may take to finish its tasks once its input ended.
const STOP_GRACE_MS = 120_000;

export class Driver {
  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.events = [];
    this.log = [];
    createInterface({ input: child.stdout }).on('line', (line) => this.#receive(line));
    child.stderr.on('data', (chunk) => {
      this.log.push(chunk.toString());
      if (process.env.TAVOLEN_E2E_VERBOSE) process.stderr.write(chunk);
    });
    this.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
    this.exited.then((status) => {
      for (const { reject } of this.pending.values()) reject(new Error(`tavolen-driver exited (${status})\n${this.log.join('')}`));
      this.pending.clear();
    });
  }

  #receive(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      this.log.push(`${line}\n`);
      return;
    }
    if (message.event !== undefined) {
      this.events.push(message);
      return;
    }
    const waiter = this.pending.get(message.id);
    if (!waiter) return;
    this.pending.delete(message.id);
    waiter.resolve(message);
  }

  /** Sends one request (an object without id); resolves with the whole reply line. */
  request(body) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.child.stdin.write(`${JSON.stringify({ id, ...body })}\n`);
    });
  }

  /** Invokes a command as the main window's page does; resolves with its value, rejects with its error. */
  async invoke(cmd, args = {}) {
    const reply = await this.request({ invoke: cmd, args });
    if (!reply.ok) throw new Error(`${cmd}: ${typeof reply.error === 'string' ? reply.error : JSON.stringify(reply.error)}`);
    return reply.value;
  }

  /** Like invoke, but resolves with {ok, value | error}. */
  async tryInvoke(cmd, args = {}) {
    const { ok, value, error } = await this.request({ invoke: cmd, args });
    return ok ? { ok, value } : { ok, error };
  }

  /** Once no task runs, moves the core's clock to `rfc3339` (it runs on from there). */
  async setClock(rfc3339) {
    const reply = await this.request({ clock: rfc3339 });
    if (!reply.ok) throw new Error(`clock: ${reply.error}`);
  }

  /** Resolves once no task, detached ones included, runs. */
  async idle() {
    await this.request({ query: 'idle' });
  }

  /** Ends the input: the driver waits for its tasks and exits; resolves with its exit status. */
  async stop() {
    this.child.stdin.end();
    let timer;
    const late = new Promise((r) => (timer = setTimeout(() => r('late'), STOP_GRACE_MS)));
    const status = await Promise.race([this.exited, late]);
    clearTimeout(timer);
    await endTracked(this.child);
    return status === 'late' ? `still running after ${STOP_GRACE_MS / 1000} s, killed` : status;
  }
}

/** Starts tavolen-driver with `args` (the driver's options, e.g. banks.appArgs() and --auth). */
export function startDriver({ args = [], auth = [] } = {}) {
  const binary = process.env.TAVOLEN_DRIVER;
  if (!binary) throw new Error('TAVOLEN_DRIVER is not set (run the tests through CTest)');
  const child = spawnTracked(binary, [`--auth=${JSON.stringify(auth)}`, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  return new Driver(child);
}
