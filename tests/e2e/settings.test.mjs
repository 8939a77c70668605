// The settings page in the real windows: what each control does to the files
// and keyring items on disk, and that the page shows what is stored there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { autostartFile as autostartEntry, dataDir, startApp, waitUntil } from './lib/app.mjs';
import { readItem, startKeyring, stopKeyring } from './lib/keyring.mjs';
import { DATABASE_FILES, KEYRING_ITEMS, assertWiped } from './lib/wiped.mjs';
const base64 = (text) => Buffer.from(text).toString('base64');
const CLAIM_URL = 'https://bridge.simplefin.invalid/simplefin/claim/e2e-token';

let app;
let main;

before(async () => {
  app = await startApp({ name: 'settings' });
  main = await app.window('main');
  await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
  await main.clickLink('Settings');
  await main.waitFor('main.settings-page');
  await main.waitForTextGone('Loading…');
});
after(async () => {
  await app?.stop();
});

/** Puts `value` into the token field as typing would (100 KiB through the keyboard takes minutes). */
const fillField = (placeholder, value) =>
  main.eval(
    `const field = document.querySelector('input[placeholder="' + arguments[0] + '"]');
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     return field.value.length;`,
    placeholder,
    value
  );
const buttonEnabled = (text) =>
  main.eval(
    `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
     return b ? !b.disabled : null;`,
    text
  );
const switchState = () => main.eval('return document.querySelector("[role=switch]").getAttribute("aria-checked");');

describe('settings page in the real windows', () => {
  it('shows the Plaid status the keyring holds and the document title', async () => {
    assert.equal(await main.eval('return document.title;'), 'Settings — Tavolen');
    const stored = (await readItem('plaid_client_id')) || (await readItem('simplefin_token'));
    const text = await main.pageText();
    assert.ok(text.includes(stored ? 'Connected' : 'Not connected'), `badge for ${stored ? 'stored' : 'no'} credentials`);
    assert.ok(text.includes('No linked institutions.'));
    await main.screenshot('start');
  });

  it('the launch-at-login switch writes and removes the autostart entry', async () => {
    assert.equal(await switchState(), String(existsSync(autostartEntry)));
    assert.equal(await switchState(), 'false');
    await main.click('[role=switch]');
    await waitUntil(async () => (await switchState()) === 'true', 'the switch to turn on');
    assert.ok(existsSync(autostartEntry));
    assert.match(readFileSync(autostartEntry, 'utf8'), /^Exec=/m);
    await main.screenshot('launch-at-login-on');
    await main.click('[role=switch]');
    await waitUntil(async () => (await switchState()) === 'false', 'the switch to turn off');
    assert.ok(!existsSync(autostartEntry));
  });

  it('a bad SimpleFIN token shows the command\'s text and stores nothing', async () => {
    const field = 'Paste SimpleFIN setup token';
    await fillField(field, '    ');
    assert.equal(await buttonEnabled('Connect'), false, 'a token of spaces cannot be submitted');

    const cases = [
      ['not-base64', 'this is not base64!', /^SimpleFIN: invalid setup token: invalid base64 symbol at offset 4$/],
      ['http', base64('http://bridge.simplefin.invalid/claim/abc'),
        /^SimpleFIN: invalid setup token: the claim URL is not an https address$/],
      ['100KiB', 'QUFB'.repeat(25 * 1024), /^SimpleFIN: invalid setup token: /]
    ];
    for (const [name, token, shown] of cases) {
      assert.equal(await fillField(field, token), token.length, name);
      await main.clickButton('Connect');
      const error = await waitUntil(() => main.eval('return document.querySelector(".token-form .error-text")?.textContent ?? null;'),
        `the refusal of the ${name} token`);
      assert.match(error, shown, name);
      assert.equal(await readItem('simplefin_token'), null, `${name}: nothing stored`);
      await main.screenshot(`token-${name}`);
      await main.eval('document.querySelector(".token-form .error-text").remove(); return 1;');
    }
  });

  it('a valid setup token is stored; with no accounts yet the set-up form stays, empty', async () => {
    const token = base64(CLAIM_URL);
    await fillField('Paste SimpleFIN setup token', `  ${token}  `);
    await main.clickButton('Connect');
    await waitUntil(async () => (await readItem('simplefin_token')) === token, 'the stored token');
    await waitUntil(() => main.eval('return document.querySelector("input[placeholder=\'Paste SimpleFIN setup token\']").value === "";'),
      'the emptied field');
    const text = await main.pageText();
    assert.ok(text.includes('Set up SimpleFIN'));
    assert.ok(!text.includes('SimpleFIN: invalid'));
    await main.screenshot('token-saved');
  });

  it('"Delete All Data" removes the store and the keyring items and shows the lock screen', async () => {
    assert.ok(existsSync(join(dataDir, 'tavolen.db')));
    const oldKey = await readItem('db_key');
    assert.match(oldKey, /^[0-9a-f]{64}$/);
    await main.clickButton('Delete All Data');
    await main.waitForText('This cannot be undone. All accounts, transactions, and credentials will be erased.');
    await main.screenshot('wipe-confirm');
    await main.clickButton('Cancel');
    await main.waitForTextGone('This cannot be undone.');
    await main.clickButton('Delete All Data');
    await main.clickButton('Yes, delete everything');
    await main.waitForText('Unlock Tavolen');
    await main.screenshot('wiped-lock-screen');
    await assertWiped();
    assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });

    // The next unlock starts an empty store under a new key.
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    const newKey = await readItem('db_key');
    assert.match(newKey, /^[0-9a-f]{64}$/);
    assert.notEqual(newKey, oldKey);
    assert.deepEqual(await main.invoke('get_plaid_items'), { ok: true, value: [] });
    assert.deepEqual(await main.invoke('get_accounts'), { ok: true, value: [] });
  });

  it('"Delete All Data" with the keyring daemon stopped locks, shows what stayed until dismissed, and unlocks afresh', async () => {
    await main.waitFor('main.settings-page');
    await main.waitForTextGone('Loading…');
    const keys = Object.fromEntries(await Promise.all(KEYRING_ITEMS.map(async (item) => [item, await readItem(item)])));
    assert.match(keys.db_key, /^[0-9a-f]{64}$/);
    await stopKeyring();
    let stopped = true;
    try {
      await main.clickButton('Delete All Data');
      await main.clickButton('Yes, delete everything');
      await main.waitForText('Unlock Tavolen');
      // Every item the keyring holds, as far as the app can tell with no keyring.
      const left = 'Some data could not be deleted: keyring items db_key, plaid_client_id, plaid_secret, plaid_env, ' +
        'simplefin_token (the keyring is not available); delete them with your keyring manager';
      await main.waitForText(left);
      assert.equal(await main.eval('return document.querySelector("main.settings-page, nav") === null;'), true,
        'no page of the deleted store');
      for (const file of DATABASE_FILES) assert.ok(!existsSync(join(dataDir, file)), `${file} is gone`);
      assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
      await main.screenshot('wipe-keyring-stopped');

      // An unlock without the keyring fails; what stayed is still shown.
      await main.clickButton('Unlock Tavolen');
      await main.waitForText('The system keyring (Secret Service) is not available');
      assert.ok((await main.pageText()).includes(left));
      await main.screenshot('wipe-keyring-stopped-unlock-failed');
      await main.clickButton('Dismiss');
      await main.waitForTextGone('Some data could not be deleted');
      await main.screenshot('wipe-keyring-stopped-dismissed');

      await startKeyring();
      stopped = false;
    } finally {
      if (stopped) await startKeyring();
    }
    // The answer was true: the keyring kept every item.
    for (const item of KEYRING_ITEMS) assert.equal(await readItem(item), keys[item], item);
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('main.settings-page');
    assert.deepEqual(await main.invoke('get_plaid_items'), { ok: true, value: [] });
    assert.ok(!(await main.pageText()).includes('Some data could not be deleted'));
    await main.screenshot('wipe-keyring-stopped-unlocked');
  });
});
