// The lock screen of the real app: a cancelled prompt shows its text and the
// hint, the button retries through the scripted prompt, and both windows then
// share the session.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';

const HINT = 'Check that your system authentication is set up, then try again.';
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
});
