// Ending what a test started, whole: a process and every process below it.
//
// WebKitWebDriver starts tavolen-e2e as its browser, and tavolen-e2e starts
// WebKit's web and network processes. Ending only the process a test spawned
// would orphan the rest: the app, a tray application whose closed windows only
// hide, would keep running under init, holding the pipes the test runner
// waits on. So a process is ended with its descendants, which are collected
// from /proc before anything is signalled (an orphan's parent is init, and it
// could no longer be found).
//
//   import { endTree, spawnTracked } from './processes.mjs';
//   const child = spawnTracked(binary, args, options);   // ended when this test process exits
//   await endTree(child.pid);                             // SIGTERM, then SIGKILL after a grace
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** {pid, ppid, pgrp} of every process visible in /proc. */
function processTable() {
  const table = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    // The command name, field 2, is in parentheses and may hold spaces or ')'.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    table.push({ pid: Number(name), ppid: Number(fields[1]), pgrp: Number(fields[2]) });
  }
  return table;
}

/** `pid` and its descendants, parents before children; also the members of its process group when it leads one. */
export function processTree(pid) {
  const table = processTable();
  const found = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of table) {
      if (!found.has(p.pid) && (found.has(p.ppid) || p.pgrp === pid)) {
        found.add(p.pid);
        grew = true;
      }
    }
  }
  return [...found];
}

export function isAlive(pid) {
  try {
    // A zombie is gone for our purposes: it holds no pipes and runs nothing.
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

function signalAll(pids, signal) {
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

/**
 * Ends `pid` and every process below it: SIGTERM, then SIGKILL to whatever is
 * still running after `graceMs`. Resolves with the pids that needed SIGKILL.
 */
export async function endTree(pid, { graceMs = 5_000 } = {}) {
  const pids = processTree(pid);
  signalAll(pids, 'SIGTERM');
  const deadline = Date.now() + graceMs;
  while (Date.now() < deadline && pids.some(isAlive)) await sleep(50);
  // Children started during the grace are collected again before the kill.
  const left = [...new Set([...pids, ...processTree(pid)])].filter(isAlive);
  signalAll(left, 'SIGKILL');
  while (left.some(isAlive)) await sleep(20);
  return left;
}

// Every tracked child leads a process group of its own (it is spawned
// detached), which what it starts inherits; when this process exits, however
// it exits (a failed assertion, an uncaught error, the runner's cancellation),
// each tracked group and every descendant still running is killed, so that no
// test leaves a process behind even when it never called stop().
const tracked = new Map(); // pid -> true while the child itself runs
function endTrackedNow() {
  for (const [pid, running] of tracked) {
    // A child that exited on its own may have left its group behind; its pid
    // itself may be another process's by now, so only the group is signalled.
    const pids = processTree(pid).filter((p) => running || p !== pid);
    signalAll(pids, 'SIGKILL');
  }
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
  if (child.pid !== undefined) {
    tracked.set(child.pid, true);
    child.once('exit', () => tracked.set(child.pid, false));
  }
  return child;
}

/** Ends a tracked child with everything below it and in its group (see endTree); it is no longer tracked after. */
export async function endTracked(child, options) {
  if (child.pid === undefined) return [];
  const running = tracked.get(child.pid) !== false && isAlive(child.pid);
  const left = running ? await endTree(child.pid, options) : await endGroup(child.pid, options);
  tracked.delete(child.pid);
  return left;
}

/** Ends the members of the process group `pgrp` whose leader has exited. */
async function endGroup(pgrp, options) {
  const members = processTable().filter((p) => p.pgrp === pgrp && p.pid !== pgrp).map((p) => p.pid);
  const left = [];
  for (const pid of members) left.push(...(await endTree(pid, options)));
  return left;
}
