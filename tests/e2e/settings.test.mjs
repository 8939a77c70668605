// The settings page in the real windows: what each control does to the files
// and keyring items on disk, and that the page shows what is stored there.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { autostartFile as autostartEntry, dataDir, eventually, startApp } from './lib/app.mjs';
import { readItem, startKeyring, stopKeyring } from './lib/keyring.mjs';
import { KEYRING_ITEMS, assertWiped, databaseFilesLeft } from './lib/wiped.mjs';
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
/** The launch-at-login switch as the page shows it, and whether its autostart entry is on disk. */
const launchAtLogin = async () => ({ switch: await switchState(), entry: existsSync(autostartEntry) });
const HEX_KEY = /^[0-9a-f]{64}$/;
const keyringItems = async () => Object.fromEntries(await Promise.all(KEYRING_ITEMS.map(async (item) => [item, await readItem(item)])));

describe('settings page in the real windows', () => {
  it('shows the Plaid status the keyring holds and the document title', async () => {
    await main.expectEval('return document.title;', 'Settings — Tavolen', 'the document title');
    const stored = (await readItem('plaid_client_id')) || (await readItem('simplefin_token'));
    const badge = stored ? 'Connected' : 'Not connected';
    const text = await eventually(() => main.pageText(), (shown) => shown.includes(badge) && shown.includes('No linked institutions.'),
      `the badge for ${stored ? 'stored' : 'no'} credentials and no linked institutions`);
    assert.ok(text.includes(badge), `badge for ${stored ? 'stored' : 'no'} credentials`);
    assert.ok(text.includes('No linked institutions.'));
    await main.screenshot('start');
  });

  it('the launch-at-login switch writes and removes the autostart entry', async () => {
    // The switch shows what is on disk: off, and no entry.
    await eventually(launchAtLogin, { switch: 'false', entry: false }, 'the switch and the entry before a click');
    await main.click('[role=switch]');
    await eventually(launchAtLogin, { switch: 'true', entry: true }, 'the switch turned on and the entry written');
    await eventually(() => readFileSync(autostartEntry, 'utf8'), (entry) => /^Exec=/m.test(entry), 'the command of the entry');
    await main.screenshot('launch-at-login-on');
    await main.click('[role=switch]');
    await eventually(launchAtLogin, { switch: 'false', entry: false }, 'the switch turned off and the entry removed');
  });

  it('a bad SimpleFIN token shows the command\'s text and stores nothing', async () => {
    const field = 'Paste SimpleFIN setup token';
    await fillField(field, '    ');
    await eventually(() => buttonEnabled('Connect'), false, 'a token of spaces cannot be submitted');

    const cases = [
      ['not-base64', 'this is not base64!', /^SimpleFIN: invalid setup token: invalid base64 symbol at offset 4$/],
      ['http', base64('http://bridge.simplefin.invalid/claim/abc'),
        /^SimpleFIN: invalid setup token: the claim URL is not an https address$/],
      ['100KiB', 'QUFB'.repeat(25 * 1024), /^SimpleFIN: invalid setup token: /]
    ];
    for (const [name, token, shown] of cases) {
      assert.equal(await fillField(field, token), token.length, name);
      await main.clickButton('Connect');
      const error = await eventually(() => main.eval('return document.querySelector(".token-form .error-text")?.textContent ?? null;'),
        (text) => typeof text === 'string' && shown.test(text), `the refusal of the ${name} token, ${shown}`);
      assert.match(error, shown, name);
      // Refused before anything is stored: the keyring holds no token once the refusal shows.
      assert.equal(await readItem('simplefin_token'), null, `${name}: nothing stored`);
      await main.screenshot(`token-${name}`);
      await main.eval('document.querySelector(".token-form .error-text").remove(); return 1;');
    }
  });

  it('a valid setup token is stored; with no accounts yet the set-up form stays, empty', async () => {
    const token = base64(CLAIM_URL);
    await fillField('Paste SimpleFIN setup token', `  ${token}  `);
    await main.clickButton('Connect');
    await eventually(() => readItem('simplefin_token'), token, 'the stored token');
    await main.expectEval('return document.querySelector("input[placeholder=\'Paste SimpleFIN setup token\']")?.value ?? null;', '',
      'the emptied field');
    const text = await eventually(() => main.pageText(), (shown) => shown.includes('Set up SimpleFIN'), 'the set-up form');
    assert.ok(text.includes('Set up SimpleFIN'));
    // The form is back, emptied: a refusal would be in it now.
    assert.ok(!text.includes('SimpleFIN: invalid'));
    await main.screenshot('token-saved');
  });

  it('"Delete All Data" removes the store and the keyring items and shows the lock screen', async () => {
    await eventually(() => existsSync(join(dataDir, 'tavolen.db')), true, 'the store on disk');
    const oldKey = await eventually(() => readItem('db_key'), (key) => HEX_KEY.test(key ?? ''), 'the key of the store');
    assert.match(oldKey, HEX_KEY);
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
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the session after the wipe');

    // The next unlock starts an empty store under a new key.
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    const newKey = await eventually(() => readItem('db_key'), (key) => HEX_KEY.test(key ?? '') && key !== oldKey, 'a new key of the store');
    assert.match(newKey, HEX_KEY);
    assert.notEqual(newKey, oldKey);
    await eventually(() => main.invoke('get_plaid_items'), { ok: true, value: [] }, 'the connections of the new store');
    await eventually(() => main.invoke('get_accounts'), { ok: true, value: [] }, 'the accounts of the new store');
  });

  it('"Delete All Data" with the keyring daemon stopped locks, shows what stayed until dismissed, and unlocks afresh', async () => {
    await main.waitFor('main.settings-page');
    await main.waitForTextGone('Loading…');
    const keys = await eventually(keyringItems, (items) => HEX_KEY.test(items.db_key ?? ''), 'the keyring items before the wipe');
    assert.match(keys.db_key, HEX_KEY);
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
      await main.expectEval('return document.querySelector("main.settings-page, nav") === null;', true,
        'no page of the deleted store');
      await eventually(databaseFilesLeft, [], 'the database files left');
      await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the session after the wipe');
      await main.screenshot('wipe-keyring-stopped');

      // An unlock without the keyring fails; what stayed is still shown.
      await main.clickButton('Unlock Tavolen');
      await main.waitForText('The system keyring (Secret Service) is not available');
      // Shown with the failure: the failed unlock did not take it away.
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
    await eventually(keyringItems, keys, 'the keyring items once the keyring is back');
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('main.settings-page');
    await eventually(() => main.invoke('get_plaid_items'), { ok: true, value: [] }, 'the connections after the unlock');
    // Unlocked, and the store answers: the message of the wipe would still be shown by now.
    assert.ok(!(await main.pageText()).includes('Some data could not be deleted'));
    await main.screenshot('wipe-keyring-stopped-unlocked');
  });
});
