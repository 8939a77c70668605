// The app's items in the Secret Service of the tests' private session bus,
// through secret-tool (the attributes the app uses: service "Tavolen",
// account = the item's name), and the keyring daemon itself, stopped and
// started again for a test of a keyring that went away.
import { execFile, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitUntil } from './app.mjs';
import { spawnTracked } from './processes.mjs';

/** The item's secret, or null when there is none. */
export async function readItem(account) {
  try {
    const { stdout } = await promisify(execFile)('secret-tool', ['lookup', 'service', 'Tavolen', 'account', account]);
    return stdout.trim() || null;
  } catch {
    return null; // secret-tool exits 1 when nothing matches
  }
}

/** Replaces the item with one holding `secret`. */
export async function plantItem(account, secret) {
  await promisify(execFile)('secret-tool', ['clear', 'service', 'Tavolen', 'account', account]).catch(() => {});
  await new Promise((resolve, reject) => {
    const child = spawn('secret-tool', ['store', `--label=Tavolen ${account}`, 'service', 'Tavolen', 'account', account]);
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool store exited ${code}`))));
    child.stdin.end(secret);
  });
}

// tests/support/with-session-bus.sh keeps the daemon's pid here and stops
// whatever pid the file holds when the test ends.
const pidFile = () => join(process.env.TAVOLEN_TEST_SCRATCH ?? '/nonexistent', 'keyring.pid');

async function secretServiceRunning() {
  const { stdout } = await promisify(execFile)('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
    '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets']);
  return stdout.includes('true');
}

/** Stops the keyring daemon of the test's bus and waits until the Secret Service has left the bus. */
export async function stopKeyring() {
  const pid = Number(readFileSync(pidFile(), 'utf8').trim());
  if (!(pid > 0)) throw new Error(`no keyring daemon pid in ${pidFile()}`);
  process.kill(pid, 'SIGTERM');
  await waitUntil(async () => !(await secretServiceRunning()), 'the Secret Service to leave the bus', 30_000);
}

/**
 * Starts a keyring daemon on the same keyring, unlocked with the test password, and waits for the Secret Service.
 * With `locked`, no password: the login keyring is loaded from disk locked, as after an automatic login.
 */
export async function startKeyring({ locked = false } = {}) {
  const args = locked ? ['--foreground', '--components=secrets'] : ['--foreground', '--unlock', '--components=secrets'];
  const daemon = spawnTracked('gnome-keyring-daemon', args, { stdio: ['pipe', 'ignore', 'ignore'] });
  daemon.stdin.end(locked ? '' : process.env.TAVOLEN_TEST_KEYRING_PASSWORD ?? '');
  // It runs to the end of the test: this process's exit ends it (spawnTracked)
  // and the bus script stops the pid in the file; it must not keep the test open.
  daemon.unref();
  writeFileSync(pidFile(), `${daemon.pid}\n`);
  await waitUntil(() => secretServiceRunning(), 'the Secret Service to come back', 30_000);
}
