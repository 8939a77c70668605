// The lock screen of the real app: a cancelled prompt shows its text and the
// hint, the button retries through the scripted prompt, and both windows then
// share the session. A keyring that is gone, or back but locked, is named as
// such, and the key it holds still opens the store once it is unlocked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp } from './lib/app.mjs';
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
    await eventually(() => main.pageText(), (t) => /Your finances, clearly\./.test(t) && t.includes(HINT),
      'the lock screen\'s tagline and the hint');
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the session, still locked');
    await main.screenshot('main-failed');

    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    await main.expectText('.sidebar a[aria-current="page"]', 'Home');
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: true }, 'the session, unlocked');
    await main.waitForText('No accounts connected yet'); // the dashboard drawn, not its placeholders
    await main.screenshot('main-unlocked');
  });

  it('the popover, shown from the tray, finds the session open and shows its page framed by the tab bar', async () => {
    await app.clickTrayIcon();
    const popover = await app.window('popover');
    await popover.waitFor('.tab-bar');
    await popover.expectPath('/popover');
    await popover.expectEval('return innerWidth;', 320, 'the popover\'s width');
    await popover.screenshot('popover-unlocked');
  });

  it('names a keyring that is gone, then one that is back but locked, and opens the store with the kept key', async () => {
    const main = await app.window('main');
    const key = await eventually(() => readItem('db_key'), (k) => /^[0-9a-f]{64}$/.test(k ?? ''), 'the store\'s key in the keyring');
    const assertShows = async (text) => {
      await main.waitForText(text);
      const page = await eventually(() => main.pageText(), (p) => p.includes(KEYRING_HINT), 'the keyring hint with the error');
      // Drawn with the error and its hint: the keyring's own words never are.
      for (const raw of RAW) assert.ok(!page.includes(raw), `no "${raw}" on the lock screen`);
      await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the session, still locked');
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
    await eventually(() => readItem('db_key'), key, 'the kept key, with the keyring back');
    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    await eventually(() => readItem('db_key'), key, 'the kept key, after the unlock');
    await main.waitForText('No accounts connected yet'); // the dashboard drawn, not its placeholders
    await main.screenshot('keyring-unlocked');
  });
});
