// Starts the fake banks and the app, prints their pids as one JSON line and
// exits without stopping anything: what a crashed test leaves to the harness.
import { startApp } from '../lib/app.mjs';
import { startFakeBanks } from '../lib/fakes.mjs';
import { processTree } from '../lib/processes.mjs';

const banks = await startFakeBanks();
const app = await startApp({ name: 'harness-abandoned', args: banks.appArgs() });
await app.window('main');
const pids = {
  app: app.appPid(),
  driver: app.driverProcess.pid,
  banks: banks.process.pid,
  all: processTree(app.driverProcess.pid)
};
process.stdout.write(`${JSON.stringify(pids)}\n`);
process.exit(0);
