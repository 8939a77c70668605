// Ending what a test started, whole: a process and every process below it,
// and nothing that is not provably its own.
//
// WebKitWebDriver starts tavolen-e2e as its browser, and tavolen-e2e starts
// WebKit's web and network processes. Ending only the process a test spawned
// would orphan the rest: the app, a tray application whose closed windows only
// hide, would keep running under init, holding the pipes the test runner
// waits on. So a process is ended with its descendants, which are collected
// from /proc before anything is signalled (an orphan's parent is init, and it
// could no longer be found).
//
// A pid names a process only while it runs: once its parent has reaped it, the
// number may be handed to any later process. So a tracked child counts as its
// own pid only until Node has reaped it (its 'exit' event: a zombie keeps its
// pid); after that only the members of its process group count, a group id
// not being reused while the group has members, and none at all when a process
// holds that pid again (the group had ended, and the id with it). Each process
// is signalled only if its start time is still the one it was collected with.
//
//   import { endTracked, spawnTracked } from './processes.mjs';
//   const child = spawnTracked(binary, args, options);   // ended when this test process exits
//   await endTracked(child);                              // SIGTERM, then SIGKILL after a grace
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** {pid, ppid, pgrp, start, zombie} of `pid` from /proc, or null when there is none. */
function readStat(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null; // gone
  }
  // The command name, field 2, is in parentheses and may hold spaces or ')';
  // the fields after it start with the state (field 3).
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return {
    pid: Number(pid),
    ppid: Number(fields[1]),
    pgrp: Number(fields[2]),
    start: fields[19], // starttime, field 22: tells this process from a later one with its pid
    zombie: fields[0] === 'Z'
  };
}

/** Every process visible in /proc, as readStat gives it. */
function processTable() {
  const table = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const entry = readStat(name);
    if (entry) table.push(entry); // else gone meanwhile
  }
  return table;
}

/** `roots` and their descendants in `table`, parents before children. */
function withDescendants(roots, table) {
  const found = new Map(roots.map((p) => [p.pid, p]));
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table) {
      if (!found.has(p.pid) && found.has(p.ppid)) {
        found.set(p.pid, p);
        grew = true;
      }
    }
  }
  return [...found.values()];
}

/** `pid` and its descendants, parents before children; also the members of its process group when it leads one. */
export function processTree(pid) {
  const table = processTable();
  const self = table.find((p) => p.pid === pid) ?? { pid };
  const roots = [self, ...table.filter((p) => p.pgrp === pid && p.pid !== pid)];
  return withDescendants(roots, table).map((p) => p.pid);
}

export function isAlive(pid) {
  // A zombie is gone for our purposes: it holds no pipes and runs nothing.
  const now = readStat(pid);
  return now !== null && !now.zombie;
}

const sameProcess = (a, b) => a.pid === b.pid && a.start === b.start;

/** Whether the process collected as `p` still runs: the same pid with the same start time. */
function stillRunning(p) {
  const now = readStat(p.pid);
  return now !== null && now.start === p.start && !now.zombie;
}

const reaped = (child) => child.exitCode !== null || child.signalCode !== null;

/**
 * What the tracked `child` provably started and still runs, parents before
 * children (see the top of this file): until it is reaped, the child, the
 * members of its group and their descendants; after, the members of its group
 * and their descendants, unless another process holds its pid.
 */
function ownedBy(child, table = processTable()) {
  const pid = child.pid;
  const holder = table.find((p) => p.pid === pid);
  if (reaped(child) && holder) return [];
  const members = table.filter((p) => p.pgrp === pid && p.pid !== pid);
  const roots = holder ? [holder, ...members] : members;
  return withDescendants(roots, table).filter((p) => !p.zombie);
}

function signalAll(processes, signal) {
  for (const p of processes) {
    if (!stillRunning(p)) continue;
    try {
      process.kill(p.pid, signal);
    } catch {
      // ended meanwhile
    }
  }
}

/** Waits until none of `processes` runs, or `ms` have passed; resolves with those still running. */
async function waitEnded(processes, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    const left = processes.filter(stillRunning);
    if (left.length === 0 || Date.now() >= deadline) return left;
    await sleep(20);
  }
}

/**
 * Ends what `child` started (ownedBy): SIGTERM, then SIGKILL to whatever still
 * runs after `graceMs`. Resolves with the pids that needed SIGKILL; rejects
 * naming those still running `killMs` after it.
 */
async function endOwned(child, { graceMs = 5_000, killMs = 10_000 } = {}) {
  const first = ownedBy(child);
  signalAll(first, 'SIGTERM');
  await waitEnded(first, graceMs);
  // Children started during the grace are collected again before the kill.
  const later = ownedBy(child).filter((p) => !first.some((f) => sameProcess(f, p)));
  const left = [...first, ...later].filter(stillRunning);
  signalAll(left, 'SIGKILL');
  const stuck = await waitEnded(left, killMs);
  if (stuck.length) throw new Error(`still running ${killMs} ms after SIGKILL: ${stuck.map((p) => p.pid).join(' ')}`);
  return left.map((p) => p.pid);
}

// Every tracked child leads a process group of its own (it is spawned
// detached), which what it starts inherits; when this process exits, however
// it exits (a failed assertion, an uncaught error, the runner's cancellation),
// what each tracked child provably started and still runs is killed, so that
// no test leaves a process behind even when it never called stop().
const tracked = new Map(); // pid -> the ChildProcess
function endTrackedNow() {
  const table = processTable();
  for (const child of tracked.values()) signalAll(ownedBy(child, table), 'SIGKILL');
  tracked.clear();
}
process.once('exit', endTrackedNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    endTrackedNow();
    process.kill(process.pid, signal);
  });
}

/**
 * child_process.spawn in a process group of its own, the child and what it
 * starts killed when this process exits. `options.detached` is always set.
 */
export function spawnTracked(command, args, options = {}) {
  const child = spawn(command, args, { ...options, detached: true });
  if (child.pid !== undefined) tracked.set(child.pid, child);
  return child;
}

/**
 * Ends a tracked child with everything below it and in its group, or, once
 * it has exited, what is left in its group (see endOwned); it is no longer
 * tracked after.
 */
export async function endTracked(child, options) {
  if (child.pid === undefined) return [];
  try {
    return await endOwned(child, options);
  } finally {
    tracked.delete(child.pid);
  }
}
