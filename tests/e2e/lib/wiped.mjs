// What a finished "Delete All Data" leaves: no database files in the data
// folder and none of the app's keyring items.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, eventually } from './app.mjs';
import { readItem } from './keyring.mjs';

export const DATABASE_FILES = ['tavolen.db', 'tavolen.db-wal', 'tavolen.db-shm'];
export const KEYRING_ITEMS = ['db_key', 'plaid_client_id', 'plaid_secret', 'plaid_env', 'simplefin_token'];

/** The store's database files still in the data folder. */
export const databaseFilesLeft = () => DATABASE_FILES.filter((file) => existsSync(join(dataDir, file)));

/** What of the store a wipe has yet to delete: its database files and the keyring items still there. */
async function leftOfTheStore() {
  const items = await Promise.all(KEYRING_ITEMS.map(async (item) => ((await readItem(item)) === null ? null : item)));
  return { files: databaseFilesLeft(), items: items.filter(Boolean) };
}

/** Waits until the wipe has left nothing of the store; fails naming what is still there. */
export const assertWiped = () => eventually(leftOfTheStore, { files: [], items: [] }, 'what the wipe left of the store');
