// A tracked child that exits before the harness cleans up, in one of two
// worlds, then the cleanup: endTracked() ("end"), or this process's exit
// hook ("exit"). Prints one JSON line: the tracked child's pid, `ours` (what
// it left running) and `theirs` (an unrelated process and its child).
//
//   node exited-child.mjs leftover end|exit   the child leaves a process in its group
//   node exited-child.mjs reused end|exit     the child leaves nothing, and an unrelated
//                                             process, leading a group of its own with a
//                                             child, is then given the child's pid
//
// "reused" prints {"skip": why} when the pid cannot be handed out again (that
// takes root: /proc/sys/kernel/ns_last_pid). What it prints as `theirs` runs
// on after this process: the caller ends it.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { writeFileSync } from 'node:fs';
import { endTracked, spawnTracked } from '../lib/processes.mjs';

const [world, cleanup] = process.argv.slice(2);

/** Starts `sh -c script` and resolves with it and the first line it prints. */
async function startShell(start, script) {
  const child = start('/bin/sh', ['-c', script], { stdio: ['ignore', 'pipe', 'ignore'] });
  const [line] = await once(child.stdout, 'data');
  return { child, printed: Number(String(line).trim()) };
}

/** An unrelated process given `pid` (the next pid after ns_last_pid is handed out first), or null. */
async function takePid(pid) {
  // Whatever else starts meanwhile may take it first: then try again.
  for (let attempt = 0; attempt < 200; attempt++) {
    try {
      writeFileSync('/proc/sys/kernel/ns_last_pid', String(pid - 1));
    } catch {
      return null;
    }
    const { child, printed } = await startShell(
      (cmd, args, opts) => spawn(cmd, args, { ...opts, detached: true }),
      'sleep 600 & echo $!; wait'
    );
    if (child.pid === pid) {
      child.stdout.destroy();
      child.unref();
      return { pid: child.pid, child: printed };
    }
    process.kill(-child.pid, 'SIGKILL');
    await once(child, 'exit');
  }
  return null;
}

const script = world === 'leftover' ? 'sleep 600 & echo $!' : 'echo 0';
const { child, printed } = await startShell(spawnTracked, script);
if (child.exitCode === null && child.signalCode === null) await once(child, 'exit');
const result = { tracked: child.pid, ours: world === 'leftover' ? [printed] : [], theirs: [] };
if (world === 'reused') {
  const other = await takePid(child.pid);
  if (!other) {
    process.stdout.write(`${JSON.stringify({ skip: 'the pid could not be handed out again (ns_last_pid)' })}\n`);
    process.exit(0);
  }
  result.theirs = [other.pid, other.child];
}
if (cleanup === 'end') await endTracked(child);
process.stdout.write(`${JSON.stringify(result)}\n`);
process.exit(0); // "exit": the exit hook cleans up
