// What a finished "Delete All Data" leaves: no database files in the data
// folder and none of the app's keyring items.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir } from './app.mjs';
import { readItem } from './keyring.mjs';

export const DATABASE_FILES = ['tavolen.db', 'tavolen.db-wal', 'tavolen.db-shm'];
export const KEYRING_ITEMS = ['db_key', 'plaid_client_id', 'plaid_secret', 'plaid_env', 'simplefin_token'];

export async function assertWiped() {
  for (const file of DATABASE_FILES) assert.ok(!existsSync(join(dataDir, file)), `${file} is gone`);
  for (const item of KEYRING_ITEMS) assert.equal(await readItem(item), null, `keyring item ${item} is gone`);
}
