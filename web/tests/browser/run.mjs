// Runs page test files in one `node --test` run that shares one Chromium: it
// starts here once, each file connects to it and opens its own contexts. The
// browser ends with this run however the run ends: a normal end, a failure,
// a signal, or this process dying (the browser's pipe to it closes).
//
//   node tests/browser/run.mjs [--concurrency N] file...
import { spawn } from 'node:child_process';
import { constants } from 'node:os';
import { fileURLToPath } from 'node:url';
import { launchBrowserServer } from './harness.mjs';

const args = process.argv.slice(2);
let concurrency = 1;
if (args[0] === '--concurrency') {
  concurrency = Number(args[1]);
  args.splice(0, 2);
}
if (args.length === 0 || !(concurrency >= 1)) {
  console.error('usage: node tests/browser/run.mjs [--concurrency N] file...');
  process.exit(2);
}

const server = await launchBrowserServer();
const runner = spawn(
  process.execPath,
  [
    '--test',
    `--test-concurrency=${concurrency}`,
    '--test-reporter=spec',
    '--test-reporter-destination=stdout',
    `--test-reporter=${fileURLToPath(new URL('file-summary.mjs', import.meta.url))}`,
    '--test-reporter-destination=stdout',
    ...args
  ],
  { stdio: 'inherit', env: { ...process.env, TAVOLEN_BROWSER_WS: server.wsEndpoint() } }
);

let signalled = null;
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    signalled = signal;
    runner.kill(signal);
  });
}

const code = await new Promise((resolve) => {
  runner.on('error', (e) => {
    console.error(`run.mjs: cannot start the test runner: ${e.message}`);
    resolve(1);
  });
  runner.on('exit', (status, signal) => resolve(status ?? (signal ? 128 : 1)));
});
await server.close();
process.exit(signalled ? 128 + constants.signals[signalled] : code);
