// The app's items in the Secret Service of the tests' private session bus,
// through secret-tool (the attributes the app uses: service "Tavolen",
// account = the item's name).
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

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
