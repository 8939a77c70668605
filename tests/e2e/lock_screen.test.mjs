// The lock screen of the real app: a cancelled prompt shows its text and the
// hint, the button retries through the scripted prompt, and both windows then
// share the session. A keyring that is gone, or back but locked, is named as
// such, and the key it holds still opens the store once it is unlocked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';
import { readItem, startKeyring, stopKeyring } from './lib/keyring.mjs';

const HINT = 'Check that your system authentication is set up, then try again.';
const KEYRING_HINT = 'Tavolen keeps the key to your data in the system keyring.';
const NO_KEYRING =
  'The system keyring (Secret Service) is not available — Tavolen keeps its keys there and needs GNOME Keyring, ' +
  'KWallet or another Secret Service running. Start or install one, then try again.';
const KEYRING_LOCKED =
  'The system keyring is locked — unlock it (for example with Seahorse or KWallet Manager, or by logging in again), ' +
  'then try again.';
// The keyring's and GDBus's own words, which belong in the log only.
const RAW = ['GDBus', 'org.freedesktop', 'Keychain', 'locked collection', HINT];
let app;

before(async () => {
  app = await startApp({ name: 'lock-screen', auth: [{ fail: 'Canceled by user.' }] });
});
after(async () => {
  await app?.stop();
});

describe('lock screen in the real windows', () => {
  it('shows a cancelled prompt with the hint, then unlocks through the button', async () => {
    const main = await app.window('main');
    await main.waitForText('Canceled by user.');
    const text = await main.pageText();
    assert.match(text, /Your finances, clearly\./);
    assert.ok(text.includes(HINT));
    assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
    await main.screenshot('main-failed');

    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    assert.equal(await main.text('.sidebar a[aria-current="page"]'), 'Home');
    assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: true });
    await main.screenshot('main-unlocked');
  });

  it('the popover, shown from the tray, finds the session open and shows its page framed by the tab bar', async () => {
    await app.clickTrayIcon();
    const popover = await app.window('popover');
    await popover.waitFor('.tab-bar');
    assert.equal(await popover.path(), '/popover');
    assert.equal(await popover.eval('return innerWidth;'), 320);
    await popover.screenshot('popover-unlocked');
  });

  it('names a keyring that is gone, then one that is back but locked, and opens the store with the kept key', async () => {
    const main = await app.window('main');
    const key = await readItem('db_key');
    assert.match(key, /^[0-9a-f]{64}$/);
    const assertShows = async (text) => {
      await main.waitForText(text);
      const page = await main.pageText();
      assert.ok(page.includes(KEYRING_HINT), page);
      for (const raw of RAW) assert.ok(!page.includes(raw), `no "${raw}" on the lock screen`);
      assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
    };
    await stopKeyring();
    let running = false;
    try {
      // A start with no keyring: the page's own unlock after a reload.
      assert.deepEqual(await main.invoke('lock_app'), { ok: true, value: null });
      await main.eval('location.reload(); return 1;');
      await main.invoke('show_main_window');
      await assertShows(NO_KEYRING);
      await main.screenshot('keyring-gone');

      await startKeyring({ locked: true });
      await main.clickButton('Unlock Tavolen');
      await assertShows(KEYRING_LOCKED);
      await main.screenshot('keyring-locked');

      await stopKeyring();
      await startKeyring();
      running = true;
    } finally {
      if (!running) await startKeyring();
    }
    assert.equal(await readItem('db_key'), key);
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    assert.equal(await readItem('db_key'), key);
    await main.screenshot('keyring-unlocked');
  });
});
