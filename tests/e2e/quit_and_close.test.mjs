// Quitting without the tray, and the windows' class, in the real app: Ctrl+Q
// in either window quits as the tray menu's "Quit Tavolen" does; closing the
// main window only hides it while a desktop's tray host (a
// StatusNotifierWatcher) shows the tray icon, and quits without one, following
// the host as it comes and goes; both windows carry the class the desktop
// entry's StartupWMClass names. Closing is the window manager's close button
// (WM_DELETE_WINDOW), the keys are real X input to the focused window.
import { afterEach, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { isAlive, processTree } from './lib/processes.mjs';

const WM_CLASS = 'WM_CLASS(STRING) = "com.tavolen.app", "com.tavolen.app"';

let app;
afterEach(async () => {
  await app?.stop();
  app = null;
});

async function wmClass(label) {
  const { stdout } = await promisify(execFile)('xprop', ['-id', await app.xWindow(label), 'WM_CLASS']);
  return stdout.trim();
}

/** The app's process and WebKit's, collected while they run. */
async function appProcesses() {
  const pid = await eventually(() => app.appPid(), (p) => p !== null, 'tavolen-e2e under the driver');
  return eventually(() => processTree(pid), (pids) => pids.length >= 3, 'the app and WebKit\'s web and network processes');
}

/** Whether the X window `id` is mapped (shown) or not (hidden), once it is `wanted`. */
function waitForMapState(id, wanted) {
  return waitUntil(async () => {
    const { stdout } = await promisify(execFile)('xwininfo', ['-id', id]);
    return stdout.includes(`Map State: ${wanted}`);
  }, `window ${id} ${wanted}`);
}

/** Shows the hidden main window (X window `id`) as the tray's "Open Dashboard" does. */
async function showMain(id) {
  const main = await app.window('main');
  assert.deepEqual(await main.invoke('show_main_window'), { ok: true, value: null });
  await waitForMapState(id, 'IsViewable');
}

/** Closes the main window (X window `id`) and expects it hidden, the app and WebKit's `pids` running on. */
async function closeMainExpectingHidden(id, pids) {
  await app.closeWindow('main');
  await waitForMapState(id, 'IsUnMapped');
  // The hide is the close's answer in place of a quit: once it shows, the app has chosen to run on.
  assert.deepEqual(pids.filter((pid) => !isAlive(pid)), [], 'closing only hid the main window');
}

describe('without a tray host', () => {
  it('closing the main window quits, and the window has the class of the desktop entry', async () => {
    app = await startApp({ name: 'quit-close-no-tray', trayHost: false });
    const main = await app.window('main');
    await main.waitFor('.sidebar nav'); // unlocked
    await main.screenshot('main-without-tray');
    await eventually(() => wmClass('main'), WM_CLASS, 'the class of the main window');
    const pids = await appProcesses();

    await app.closeWindow('main');
    await app.waitForQuit(pids);
    await eventually(() => app.logCount('Main window closed without a tray icon shown; quitting'), 1, 'the quit\'s log line');
  });
});

describe('with a tray host', () => {
  it('closing the main window hides it while the host shows the icon, and quits once the host is gone', async () => {
    app = await startApp({ name: 'quit-close-tray' });
    const main = await app.window('main');
    await main.waitFor('.sidebar nav');
    await app.waitForLog('Tray icon registered with the StatusNotifierWatcher');
    const pids = await appProcesses();
    const id = await app.xWindow('main');

    await closeMainExpectingHidden(id, pids);

    // The host goes, and comes back before the next close: closing hides again.
    await app.stopTrayHost();
    await showMain(id);
    await app.startTrayHost();
    await closeMainExpectingHidden(id, pids);

    // The host goes for good: closing quits.
    await app.stopTrayHost();
    await showMain(id);
    await main.screenshot('main-after-the-tray-went');
    await app.closeWindow('main');
    await app.waitForQuit(pids);
    await eventually(() => app.logCount('Main window closed without a tray icon shown; quitting'), 1, 'the quit\'s log line');
  });

  it('Ctrl+Q in the main window quits', async () => {
    app = await startApp({ name: 'quit-ctrl-q-main' });
    const main = await app.window('main');
    await main.waitFor('.sidebar nav');
    await main.screenshot('main-before-ctrl-q');
    const pids = await appProcesses();
    await app.pressKeys('main', 'ctrl+q');
    await app.waitForQuit(pids);
  });

  it('Ctrl+Q in the popover quits, and the popover has the class of the desktop entry', async () => {
    app = await startApp({ name: 'quit-ctrl-q-popover' });
    await app.window('main');
    await app.clickTrayIcon();
    const popover = await app.window('popover');
    await popover.waitFor('.tab-bar');
    await popover.screenshot('popover-before-ctrl-q');
    await eventually(() => wmClass('popover'), WM_CLASS, 'the class of the popover');
    const pids = await appProcesses();
    await app.pressKeys('popover', 'ctrl+q');
    await app.waitForQuit(pids);
  });
});
