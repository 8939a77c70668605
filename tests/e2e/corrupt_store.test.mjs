// A store that the keyring's key does not open: the lock screen offers the
// reset instead of the error, and "Reset Database" starts a new store with a
// new key.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, startApp } from './lib/app.mjs';
import { plantItem, readItem } from './lib/keyring.mjs';

const WRONG_KEY = 'ab'.repeat(32);
const KEY = /^[0-9a-f]{64}$/;
const RESET_TEXT = 'Your local database needs to be reset. This will remove all locally synced data.';
const store = join(process.env.XDG_DATA_HOME, 'com.tavolen.app', 'tavolen.db');
let app;

before(async () => {
  app = await startApp({ name: 'corrupt-store' });
});
after(async () => {
  await app?.stop();
});

describe('a corrupt store in the real app', () => {
  it('offers "Reset Database" for DB_CORRUPT and unlocks a new store', async () => {
    const main = await app.window('main');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    const firstKey = await eventually(() => readItem('db_key'), (key) => KEY.test(key ?? ''), 'the store\'s key in the keyring');
    assert.match(firstKey, KEY);
    await eventually(() => existsSync(store), true, `the store ${store}`);

    // Lock, and put a key into the keyring that does not open the store.
    assert.deepEqual(await main.invoke('lock_app'), { ok: true, value: null });
    await plantItem('db_key', WRONG_KEY);
    await main.eval('location.reload(); return 1;');

    await main.waitForText(RESET_TEXT);
    const text = await main.pageText();
    assert.ok(!text.includes('DB_CORRUPT'), text);
    assert.ok(!text.includes('Check that your system authentication'), text);
    await main.screenshot('reset-offered');

    await main.clickButton('Reset Database');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    const newKey = await eventually(() => readItem('db_key'),
      (key) => KEY.test(key ?? '') && key !== WRONG_KEY && key !== firstKey, 'a new key in the keyring');
    assert.match(newKey, KEY);
    assert.notEqual(newKey, WRONG_KEY);
    assert.notEqual(newKey, firstKey);
    await eventually(() => existsSync(store), true, `the new store ${store}`);
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: true }, 'the session unlocked');
    await main.waitForText('No accounts connected yet'); // the new, empty store's dashboard drawn
    await main.screenshot('unlocked-after-reset');
  });
});
