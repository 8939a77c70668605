// The harness itself: whatever a test does, the app, its driver and what they
// started are gone when the test is over, and nothing that is not theirs is
// signalled. The app is a tray application: the
// end of a WebDriver session closes its windows, which only hide, and the app
// runs on; ending it is the harness's job.
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { isAlive, processTree } from './lib/processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
let app;
after(async () => {
  await app?.stop();
});

describe('the harness ends what a test started', () => {
  it('stop() ends an app that outlived its driver', async () => {
    app = await startApp({ name: 'harness' });
    const main = await app.window('main');
    await main.waitFor('.sidebar nav');
    await main.screenshot('before-stop');
    const appPid = await eventually(() => app.appPid(), (pid) => pid !== null, 'tavolen-e2e under the driver');
    const started = await eventually(() => processTree(app.driverProcess.pid), (pids) => pids.length >= 3,
      'the driver, the app and WebKit\'s processes');

    // The main window closed (it only hides: the tray keeps the app), then
    // the driver gone without ending its session, as after a crash or a
    // time-out: the app runs on, an orphan.
    await app.driver.session('DELETE', '/window').catch(() => {});
    const driverGone = new Promise((r) => app.driverProcess.once('exit', r));
    process.kill(app.driverProcess.pid, 'SIGKILL');
    await driverGone;
    assert.ok(isAlive(appPid), 'the app outlives its driver');

    await app.stop();
    assert.deepEqual(started.filter(isAlive), [], 'nothing the test started still runs');
  });

  it('a test process that ends without stop() takes the app, its driver and the fake banks with it', async () => {
    // A test file that starts everything, reports the pids and exits at once,
    // as a crashed or cancelled test would.
    const { stdout } = await promisify(execFile)(process.execPath, [join(here, 'harness', 'abandon.mjs')], {
      env: process.env,
      timeout: 180_000
    });
    const pids = JSON.parse(stdout.trim().split('\n').at(-1));
    assert.ok(pids.app && pids.driver && pids.banks, stdout);
    // The exit hook signals synchronously, but a killed process may take a
    // moment to be reaped by its parent.
    await eventually(() => Object.values(pids).flat().filter(isAlive), [], 'the abandoned processes still running', 30_000);
  });

  // A tracked child that exited before the cleanup: its pid may be another
  // process's by then. What it left in its group is ended; a later process
  // holding its pid, and that process's child, are not touched.
  for (const world of ['leftover', 'reused']) {
    for (const cleanup of ['end', 'exit']) {
      it(`a child that exited (${world}), cleaned up by ${cleanup === 'end' ? 'endTracked()' : 'the exit hook'}`, async (t) => {
        const { stdout } = await promisify(execFile)(
          process.execPath,
          [join(here, 'harness', 'exited-child.mjs'), world, cleanup],
          { env: process.env, timeout: 60_000 }
        );
        const seen = JSON.parse(stdout.trim().split('\n').at(-1));
        if (seen.skip) return t.skip(seen.skip);
        try {
          if (world === 'reused') assert.equal(seen.theirs[0], seen.tracked, 'the unrelated process holds the pid');
          await eventually(() => seen.ours.filter(isAlive), [], 'what the child left, still running', 30_000);
          // The cleanup is over: the child's process has exited and what it left has ended.
          assert.deepEqual(seen.theirs.filter(isAlive), seen.theirs, 'the unrelated process and its child run on');
        } finally {
          for (const pid of seen.theirs.filter(isAlive)) process.kill(pid, 'SIGKILL');
          await waitUntil(() => !seen.theirs.some(isAlive), 'the unrelated processes to end', 30_000);
        }
      });
    }
  }
});
