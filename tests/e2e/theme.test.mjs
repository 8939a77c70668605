// The theme choice is shared by both windows through local storage: a choice
// stored in one window reaches the other at once, in both directions. Local
// storage is the one thing WebKit keeps for the pages: the data and cache
// folders, made 0755 before the start as an older WebKit or a file manager
// leaves them, are user-only once the app has started and unlocked, and hold
// nothing else of the pages'.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { cacheDir, dataDir, eventually, startApp, waitUntil } from './lib/app.mjs';

let app;
const theme = (win) => win.eval('return document.documentElement.getAttribute("data-theme");');
// What the settings page's setTheme does in the window where the user chooses.
const choose = (win, choice) =>
  win.eval('localStorage.setItem("tavolen-theme", arguments[0]); return 1;', choice);

before(async () => {
  for (const folder of [dataDir, cacheDir]) {
    mkdirSync(folder, { recursive: true });
    chmodSync(folder, 0o755);
  }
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
    await eventually(() => theme(main), 'light', 'the theme of the main window at the start');
    await eventually(() => theme(popover), 'light', 'the theme of the popover at the start');

    await choose(main, 'dark');
    await eventually(() => theme(popover), 'dark', 'the theme of the popover after the main window chose dark');
    await main.eval('location.reload(); return 1;');
    // A reloaded page starts again at its window's first focus.
    await main.invoke('show_main_window');
    await main.waitFor('.sidebar');
    await eventually(() => theme(main), 'dark', 'the theme of the reloaded main window');
    await main.waitForText('No accounts connected yet'); // the dashboard drawn, not its placeholders
    await main.screenshot('main-dark');
    await app.clickTrayIcon(); // the reload took the focus: show the popover again
    await popover.waitFor('.tab-bar');
    await popover.screenshot('popover-dark');

    await choose(popover, 'light');
    await eventually(() => theme(main), 'light', 'the theme of the main window after the popover chose light');
    await main.expectEval('return localStorage.getItem("tavolen-theme");', 'light', 'the stored choice in the main window');
    await main.screenshot('main-light');
  });
});

/** The permission bits of `path`, in octal as chmod takes them ("700"). */
const modeOf = (path) => (statSync(path).mode & 0o777).toString(8);

// "<mode> <size> <path>" for every entry under `root`, depth first.
function listing(root) {
  const lines = [];
  const walk = (path) => {
    const st = statSync(path);
    lines.push(`${(st.mode & 0o7777).toString(8)} ${st.size} ${relative(dirname(root), path) || '.'}`);
    if (st.isDirectory()) for (const name of readdirSync(path).sort()) walk(join(path, name));
  };
  walk(root);
  return lines;
}

describe('data and cache folders', () => {
  it('are user-only and hold only the store, the widget file and the pages\' local storage', async () => {
    const main = await app.window('main');
    await main.waitFor('.sidebar'); // unlocked: the store is open
    await waitUntil(() => readdirSync(dataDir).includes('widget_snapshot.json'), 'the widget file after the unlock');
    const themeFile = join(dataDir, 'webkit', 'localstorage', 'tavolen-app_localhost_0.localstorage');
    await waitUntil(() => statSync(themeFile, { throwIfNoEntry: false }), 'the theme in local storage');
    const data = listing(dataDir);
    const cache = listing(cacheDir);
    const text = ['data folder:', ...data, '', 'cache folder:', ...cache, ''].join('\n');
    writeFileSync(join(app.screenshotDir, 'folders.txt'), text);
    app.note(text);

    // folders.txt, written first, shows what was there should this fail.
    await eventually(() => ({ data: modeOf(dataDir), cache: modeOf(cacheDir) }), { data: '700', cache: '700' },
      'the modes of the data and cache folders');
    // Once the store, the widget file and the local storage are there, nothing else of ours or WebKit's is.
    const ours = ['tavolen.db', 'tavolen.db-wal', 'tavolen.db-shm', 'widget_snapshot.json', 'weekly_notification.json'];
    for (const name of readdirSync(dataDir)) assert.ok([...ours, 'webkit'].includes(name), `${name} in the data folder`);
    // Nothing the pages do not use: no IndexedDB or WebSQL, service workers,
    // tracking statistics, cookies, offline cache, nor a page in the disk cache.
    for (const line of [...data, ...cache])
      assert.doesNotMatch(line, /\/(databases|serviceworkers|itp|ResourceLoadStatistics|applications|Records)(\/|$)|cookies/, text);
    // And nothing of WebKit's outside them (its defaults follow the program's name).
    const cacheHome = process.env.XDG_CACHE_HOME || join(homedir(), '.cache');
    for (const home of [process.env.XDG_DATA_HOME, cacheHome])
      for (const name of readdirSync(home)) assert.ok(!/webkit|tavolen-e2e/i.test(name), `${name} in ${home}`);
  });
});
