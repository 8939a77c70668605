// The theme choice is shared by both windows through local storage: a choice
// stored in one window reaches the other at once, in both directions.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitUntil } from './lib/app.mjs';

let app;
const theme = (win) => win.eval('return document.documentElement.getAttribute("data-theme");');
// What the settings page's setTheme does in the window where the user chooses.
const choose = (win, choice) =>
  win.eval('localStorage.setItem("tavolen-theme", arguments[0]); return 1;', choice);

before(async () => {
  app = await startApp({ name: 'theme' });
});
after(async () => {
  await app?.stop();
});

describe('theme in both windows', () => {
  it('follows a choice made in the other window, both ways', async () => {
    const main = await app.window('main');
    await main.waitFor('.sidebar');
    await app.clickTrayIcon();
    const popover = await app.window('popover');
    await popover.waitFor('.tab-bar');
    assert.equal(await theme(main), 'light');
    assert.equal(await theme(popover), 'light');

    await choose(main, 'dark');
    await waitUntil(async () => (await theme(popover)) === 'dark', 'the popover to turn dark');
    await main.eval('location.reload(); return 1;');
    // A reloaded page starts again at its window's first focus.
    await main.invoke('show_main_window');
    await main.waitFor('.sidebar');
    assert.equal(await theme(main), 'dark');
    await main.screenshot('main-dark');
    await app.clickTrayIcon(); // the reload took the focus: show the popover again
    await popover.waitFor('.tab-bar');
    await popover.screenshot('popover-dark');

    await choose(popover, 'light');
    await waitUntil(async () => (await theme(main)) === 'light', 'the main window to turn light');
    assert.equal(await main.eval('return localStorage.getItem("tavolen-theme");'), 'light');
    await main.screenshot('main-light');
  });
});
