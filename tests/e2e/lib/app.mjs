// The real application under WebKitWebDriver, for the page tests:
//
//   import { startApp } from '../lib/app.mjs';
//   const app = await startApp({ name: 'lock-screen', auth: [{ fail: 'Canceled by user.' }] });
//   const main = await app.window('main');          // or 'popover'
//   await main.waitForText('Canceled by user.');
//   await main.clickButton('Unlock Tavolen');
//   await main.waitFor('nav[aria-label="Main navigation"]');
//   await main.screenshot('unlocked');              // <TAVOLEN_E2E_SCREENSHOTS>/lock-screen/unlocked.png
//   await app.stop();
//
// Run the test file through tests/e2e/run.sh (Xvfb, a private session bus with
// gnome-keyring, fresh XDG folders), which CTest does; TAVOLEN_E2E_BINARY
// names the tavolen-e2e executable.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { inspect, isDeepStrictEqual, promisify } from 'node:util';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { homedir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { endTracked, isAlive, processTree, spawnTracked } from './processes.mjs';
import { WebDriverClient } from './webdriver.mjs';

const DRIVER = process.env.TAVOLEN_WEBDRIVER || '/usr/bin/WebKitWebDriver';
// A safety net for an event that never comes, generous for a loaded machine:
// the sanitized build takes seconds for an unlock (the key derivation).
const DEFAULT_TIMEOUT_MS = 120_000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let appsStarted = 0;
const here = dirname(fileURLToPath(import.meta.url));

/** The app's data folder in this test's XDG folders (the store, the widget file). */
export const dataDir = join(process.env.XDG_DATA_HOME || join(homedir(), '.local', 'share'), 'com.tavolen.app');
/** The app's cache folder in this test's XDG folders (WebKit's caches). */
export const cacheDir = join(process.env.XDG_CACHE_HOME || join(homedir(), '.cache'), 'com.tavolen.app');
/** The launch-at-login entry the app writes and removes. */
export const autostartFile = join(process.env.XDG_CONFIG_HOME || join(homedir(), '.config'), 'autostart', 'com.tavolen.app.desktop');

/**
 * Makes lib/../record-opened-url.sh the desktop's handler for http and https
 * in this test's XDG folders, recording into `file`: what the app's opener
 * launches is then readable by the test. Idempotent.
 */
function registerUrlRecorder(file) {
  const config = process.env.XDG_CONFIG_HOME;
  const data = process.env.XDG_DATA_HOME;
  if (!config || !data) throw new Error('XDG_CONFIG_HOME and XDG_DATA_HOME must be set (run the tests through tests/e2e/run.sh)');
  const applications = join(data, 'applications');
  mkdirSync(applications, { recursive: true });
  const entry = 'tavolen-e2e-url-recorder.desktop';
  writeFileSync(
    join(applications, entry),
    ['[Desktop Entry]', 'Type=Application', 'Name=URL recorder', 'NoDisplay=true',
      `Exec=${join(here, '..', 'record-opened-url.sh')} ${file} %U`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;', ''].join('\n')
  );
  writeFileSync(
    join(config, 'mimeapps.list'),
    ['[Default Applications]', `x-scheme-handler/http=${entry}`, `x-scheme-handler/https=${entry}`, ''].join('\n')
  );
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function gdbus(...args) {
  const { stdout } = await promisify(execFile)('gdbus', ['call', '--session', ...args]);
  return stdout;
}

/**
 * Reads `read()` every 100 ms until `holds(value)`: {held: true, value}, or
 * by `timeoutMs` {held: false, seen, value, error}, the last value read
 * (`seen` once any read succeeded) and the last read's error.
 */
async function poll(read, holds, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  const outcome = { held: false, seen: false, value: undefined, error: undefined };
  for (;;) {
    try {
      outcome.value = await read();
      outcome.seen = true;
      outcome.error = undefined;
      if (holds(outcome.value)) return { ...outcome, held: true };
    } catch (e) {
      outcome.error = e;
    }
    if (Date.now() > deadline) return outcome;
    await sleep(100);
  }
}

/** Polls `probe` until it returns a truthy value; rejects with `what` after `timeoutMs`. */
export async function waitUntil(probe, what, timeoutMs = DEFAULT_TIMEOUT_MS) {
  const { held, value, error } = await poll(probe, Boolean, timeoutMs);
  if (held) return value;
  throw new Error(`timed out waiting for ${what}${error ? `: ${error.message}` : ''}`);
}

/**
 * The assertion of a real-app test: reads `read()` again until what it gives
 * deep-equals `expected` (or, with a function, until `expected(value)` is
 * true) and resolves with that value. A page, the app or a fake bank may
 * still be on its way to what the test expects when the test first looks;
 * by `timeoutMs` the assertion fails with the last value seen.
 *
 *   await eventually(() => main.path(), '/history', 'the page');
 *   await eventually(() => banks.plaidState(), (s) => s.removed_item_ids.length === 1, 'the removal');
 *
 * Only an assertion that something did not happen reads once, after the
 * event that would have caused it.
 */
export async function eventually(read, expected, what, timeoutMs = DEFAULT_TIMEOUT_MS) {
  const holds = typeof expected === 'function' ? expected : (value) => isDeepStrictEqual(value, expected);
  const { held, seen, value: last, error } = await poll(read, holds, timeoutMs);
  if (held) return last;
  const why = `${what}: still not as expected after ${timeoutMs} ms`;
  if (!seen) throw new Error(`${why}; no read succeeded: ${error?.message}`);
  const failed = error ? ` (the last read failed: ${error.message})` : '';
  if (typeof expected === 'function') assert.fail(`${why}; last seen ${inspect(last, { depth: 6 })}${failed}`);
  assert.deepStrictEqual(last, expected, `${why}; last seen ${inspect(last, { depth: 6 })}${failed}`);
  return last;
}

/** Folds a text's runs of white space into one space and trims it, as a reader sees it. */
export const folded = (text) => (typeof text === 'string' ? text.replace(/\s+/g, ' ').trim() : text);

/**
 * A desktop's tray host on the test's session bus: tavolen-fake-watcher
 * (tests/tray) owns org.kde.StatusNotifierWatcher until `stop()`, and its
 * name goes with it, as when a panel goes away. `registrations` lists the
 * items that registered with it, oldest first.
 */
export async function startTrayHost() {
  const binary = process.env.TAVOLEN_FAKE_WATCHER;
  if (!binary) throw new Error('TAVOLEN_FAKE_WATCHER is not set (run the tests through CTest)');
  const child = spawnTracked(binary, [], { stdio: ['ignore', 'pipe', 'pipe'] });
  const host = { registrations: [], watching: false, stop: () => endTracked(child) };
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    for (const line of lines) {
      if (line === 'watching') host.watching = true;
      else if (line.startsWith('registered ')) host.registrations.push(line.slice('registered '.length));
    }
  });
  const exited = new Promise((r) => child.once('exit', (code, signal) => r(code ?? signal)));
  await Promise.race([
    waitUntil(() => host.watching, 'the StatusNotifierWatcher', 30_000),
    exited.then((status) => {
      throw new Error(`tavolen-fake-watcher exited with ${status}: ${errors}`);
    })
  ]);
  return host;
}

/** Quotes a text for an XPath expression. */
function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

/** One of the app's two windows; every call first makes it the current WebDriver window. */
export class AppWindow {
  constructor(app, label, handle) {
    this.app = app;
    this.label = label;
    this.handle = handle;
  }

  async focus() {
    await this.app.driver.switchToWindow(this.handle);
    return this.app.driver;
  }

  /** Runs a function body in the page; `arguments[0..]` are `args`. */
  async eval(script, ...args) {
    return (await this.focus()).execute(script, args);
  }

  /** Invokes a native command from the page, as the pages do; resolves with {ok, value|error}. */
  async invoke(cmd, args = {}) {
    const driver = await this.focus();
    const reply = await driver.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.tavolen.postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
         .then((r) => done(r), (e) => done(JSON.stringify({ ok: false, error: String(e) })));`,
      [cmd, args]
    );
    return JSON.parse(reply);
  }

  path() {
    return this.eval('return location.pathname;');
  }

  /**
   * From now on keeps every event the shell sends this page (until a reload);
   * `events(name)` reads the payloads of one event, in arrival order.
   */
  recordEvents() {
    return this.eval(`if (!window.__e2eEvents) {
        window.__e2eEvents = [];
        window.addEventListener('tavolen:event', (e) => window.__e2eEvents.push(e.detail));
      }
      return true;`);
  }

  async events(name) {
    const all = (await this.eval('return window.__e2eEvents || [];')) ?? [];
    return all.filter((e) => e.event === name).map((e) => e.payload);
  }

  /** The visible text of the whole page. */
  pageText() {
    return this.eval('return document.body.innerText;');
  }

  async find(css) {
    const driver = await this.focus();
    const [id] = await driver.findElements('css selector', css);
    return id ?? null;
  }

  async findByText(text, tag = '*') {
    const driver = await this.focus();
    const [id] = await driver.findElements('xpath', `//${tag}[normalize-space(.)=${xpathLiteral(text)}]`);
    return id ?? null;
  }

  /** Waits until an element matches `css`; resolves with its id. */
  waitFor(css, timeoutMs) {
    return waitUntil(() => this.find(css), `${css} in ${this.label}`, timeoutMs);
  }

  /** Waits until the page's visible text contains `text`. */
  waitForText(text, timeoutMs) {
    return waitUntil(async () => (await this.pageText()).includes(text), `"${text}" in ${this.label}`, timeoutMs);
  }

  async waitForTextGone(text, timeoutMs) {
    return waitUntil(async () => !(await this.pageText()).includes(text), `"${text}" gone from ${this.label}`, timeoutMs);
  }

  async click(css) {
    const id = await this.waitFor(css);
    await this.app.driver.click(id);
  }

  /** Clicks the enabled button whose text is `text`. */
  async clickButton(text, timeoutMs) {
    const id = await waitUntil(
      async () => {
        const found = await this.findByText(text, 'button');
        return found && (await this.app.driver.elementEnabled(found)) ? found : null;
      },
      `enabled button "${text}" in ${this.label}`,
      timeoutMs
    );
    await this.app.driver.click(id);
  }

  async clickLink(text) {
    const id = await waitUntil(() => this.findByText(text, 'a'), `link "${text}" in ${this.label}`);
    await this.app.driver.click(id);
  }

  async type(css, text) {
    const id = await this.waitFor(css);
    await this.app.driver.clear(id);
    await this.app.driver.sendKeys(id, text);
  }

  async text(css) {
    const id = await this.waitFor(css);
    return this.app.driver.elementText(id);
  }

  /** The rendered text of the first element matching `css`, read once; fails when there is none. */
  async textNow(css) {
    const id = await this.find(css);
    if (!id) throw new Error(`no ${css} in ${this.label}`);
    return this.app.driver.elementText(id);
  }

  /** Waits until the first element matching `css` reads `expected`, white space folded. */
  expectText(css, expected, timeoutMs) {
    return eventually(async () => folded(await this.textNow(css)), expected, `the text of ${css} in ${this.label}`, timeoutMs);
  }

  /** Waits until the page's script `body` answers `expected` (see `eventually`). */
  expectEval(body, expected, what, ...args) {
    return eventually(() => this.eval(body, ...args), expected, what ?? `${body} in ${this.label}`);
  }

  /**
   * Waits until the page's visible text shows every one of `shown` (a text
   * it contains or a RegExp it matches); resolves with that text. A failure
   * names the ones still missing.
   */
  async expectShown(shown, what = 'the page') {
    let text = '';
    const missing = async () => {
      text = await this.pageText();
      return shown.filter((s) => !(typeof s === 'string' ? text.includes(s) : s.test(text))).map(String);
    };
    await eventually(missing, [], `what ${what} in ${this.label} has yet to show`);
    return text;
  }

  /** Waits until the window shows the route `path`. */
  expectPath(path) {
    return eventually(() => this.path(), path, `the route of ${this.label}`);
  }

  /**
   * Saves the window as it is on the virtual display, as
   * <screenshots>/<test name>/<name>.png; resolves with the path. The
   * display is captured (ImageMagick's import) at the window's rectangle:
   * WebKitGTK's WebDriver screenshot waits for a repaint under Xvfb that does
   * not come once the page is idle.
   */
  async screenshot(name) {
    const driver = await this.focus();
    await driver.executeAsync('document.fonts.ready.then(() => arguments[arguments.length - 1](true));');
    await sleep(400); // let the entrance animations and theme fades end
    const { x, y, width, height } = await driver.session('GET', '/window/rect');
    const path = join(this.app.screenshotDir, `${name}.png`);
    await promisify(execFile)('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', path]);
    return path;
  }
}

export class App {
  constructor(driver, driverProcess, screenshotDir, logFile, openedUrlsFile, trayHost) {
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.trayHost = trayHost;
    this.screenshotDir = screenshotDir;
    this.logFile = logFile;
    this.openedUrlsFile = openedUrlsFile;
    this.windows = new Map();
    this.stopped = null;
  }

  /** The pid of the running tavolen-e2e that the driver started, or null. */
  appPid() {
    return appPidUnder(this.driverProcess.pid);
  }

  /** How many lines of the app's (and the driver's) log so far contain `text`. */
  logCount(text) {
    if (!existsSync(this.logFile)) return 0;
    return readFileSync(this.logFile, 'utf8').split('\n').filter((line) => line.includes(text)).length;
  }

  /** Waits until `count` lines of the log contain `text`. */
  waitForLog(text, count = 1, timeoutMs) {
    return waitUntil(() => this.logCount(text) >= count, `${count} log line(s) with "${text}"`, timeoutMs);
  }

  /**
   * Starts the desktop's tray host (a StatusNotifierWatcher) mid-test and
   * waits until the app's tray icon has registered with it.
   */
  async startTrayHost() {
    if (this.trayHost) throw new Error('a tray host runs already');
    const registered = this.logCount(TRAY_REGISTERED);
    this.trayHost = await startTrayHost();
    await this.waitForLog(TRAY_REGISTERED, registered + 1);
  }

  /** Ends the tray host and waits until the app has seen it go. */
  async stopTrayHost() {
    if (!this.trayHost) throw new Error('no tray host runs');
    const gone = this.logCount(TRAY_HOST_GONE);
    await this.trayHost.stop();
    this.trayHost = null;
    await this.waitForLog(TRAY_HOST_GONE, gone + 1);
  }

  /**
   * The X11 window of `label` ("main" or "popover"), shown: the app's visible
   * toplevel whose size is the WebDriver window's.
   */
  async xWindow(label) {
    const driver = await (await this.window(label)).focus();
    const { width, height } = await driver.session('GET', '/window/rect');
    const pid = this.appPid();
    return waitUntil(async () => {
      const { stdout } = await promisify(execFile)('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Tavolen$'])
        .catch(() => ({ stdout: '' }));
      for (const id of stdout.split('\n').filter(Boolean)) {
        const { stdout: shape } = await promisify(execFile)('xdotool', ['getwindowgeometry', '--shell', id]);
        const size = Object.fromEntries(shape.split('\n').filter(Boolean).map((l) => l.split('=')));
        if (Number(size.WIDTH) === width && Number(size.HEIGHT) === height) return id;
      }
      return null;
    }, `the X window of ${label}`);
  }

  /** Asks the window of `label` to close, as a window manager's close button does (WM_DELETE_WINDOW). */
  async closeWindow(label) {
    const id = await this.xWindow(label);
    await promisify(execFile)('/usr/bin/python3', [join(here, '..', 'close-window.py'), id]);
  }

  /** Presses `keys` (xdotool's names, "ctrl+q") in the window of `label`, given the X input focus first. */
  async pressKeys(label, keys) {
    const id = await this.xWindow(label);
    await promisify(execFile)('xdotool', ['windowfocus', '--sync', id]);
    await promisify(execFile)('xdotool', ['key', '--clearmodifiers', keys]);
  }

  /**
   * Waits until the app and every process it started (WebKit's) have ended;
   * `pids` are those collected while it ran (processTree of appPid()).
   */
  waitForQuit(pids, timeoutMs = 60_000) {
    return waitUntil(() => !pids.some(isAlive), `the app to quit (${pids.filter(isAlive).join(' ')} still running)`, timeoutMs);
  }

  /** Adds a line of the harness's own to the app's log. */
  note(text) {
    appendLog(this.logFile, text);
  }

  /** The addresses the app's opener handed to the desktop (e.g. Plaid's hosted Link page), oldest first. */
  openedUrls() {
    if (!existsSync(this.openedUrlsFile)) return [];
    return readFileSync(this.openedUrlsFile, 'utf8').split('\n').filter(Boolean);
  }

  /** Waits until the opener has handed out an address that `match` (a RegExp or a predicate) accepts; resolves with it. */
  waitForOpenedUrl(match, timeoutMs) {
    const test = typeof match === 'function' ? match : (url) => match.test(url);
    return waitUntil(() => this.openedUrls().find(test), `an opened address matching ${match}`, timeoutMs);
  }

  /**
   * Hands a tavolen:// address to the running app as the desktop does: a
   * second start of tavolen-e2e with the address, which forwards it to the
   * first instance and exits. Resolves once that process has exited (0);
   * the app handles the address on its own thread after.
   */
  async openDeepLink(url) {
    const child = spawnTracked(process.env.TAVOLEN_E2E_BINARY, [url], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (c) => (output += c));
    child.stderr.on('data', (c) => (output += c));
    const status = await new Promise((r) => child.once('exit', (code, signal) => r(code ?? signal)));
    await endTracked(child);
    this.note(`second start with ${url}: ${status}\n${output}`);
    if (status !== 0) throw new Error(`the second start with ${url} exited with ${status}:\n${output}`);
  }

  /**
   * The WebDriver window of `label` ("main" or "popover"), found by the path
   * its page shows; waits until the window's page has loaded.
   */
  async window(label, timeoutMs = DEFAULT_TIMEOUT_MS) {
    if (this.windows.has(label)) return this.windows.get(label);
    const wanted = label === 'popover' ? (p) => p === '/popover' : (p) => p !== '/popover';
    const handle = await waitUntil(
      async () => {
        for (const h of await this.driver.windowHandles()) {
          await this.driver.switchToWindow(h);
          const state = await this.driver.execute(
            'return [location.pathname, document.readyState, !!document.querySelector("main, .shell")];'
          );
          if (wanted(state[0]) && state[1] === 'complete' && state[2]) return h;
        }
        return null;
      },
      `the ${label} window`,
      timeoutMs
    );
    const win = new AppWindow(this, label, handle);
    this.windows.set(label, win);
    return win;
  }

  /**
   * Left-clicks the tray icon as a desktop's tray does (Activate over the
   * session bus): the popover shows, takes the focus and starts its pages.
   * A second click hides it again.
   */
  async clickTrayIcon(x = 600, y = 12) {
    // A user's pointer is on the panel, off the app's windows. Under Xvfb no
    // window manager owns the focus and it follows the pointer: left over a
    // window, the pointer would take the focus back from the popover at once,
    // which then hides. The bottom-right corner is off both windows.
    await promisify(execFile)('xdotool', ['mousemove', '--sync', '1399', '899']);
    const item = await waitUntil(async () => {
      const names = await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
        '--method', 'org.freedesktop.DBus.ListNames');
      return names.match(/'(org\.kde\.StatusNotifierItem-[0-9]+-1)'/)?.[1];
    }, 'the tray icon on the session bus');
    await gdbus('--dest', item, '--object-path', '/StatusNotifierItem', '--method',
      'org.kde.StatusNotifierItem.Activate', String(x), String(y));
  }

  /**
   * Ends the WebDriver session, then the driver, the app and everything they
   * started: the session's end only closes the windows, and the app, whose
   * tray keeps it running, would outlive its driver. Prints the end of the
   * app's and the driver's log (CTest shows it when the test fails). Safe to
   * call twice.
   */
  stop() {
    this.stopped ??= this.#stop();
    return this.stopped;
  }

  async #stop() {
    try {
      await withTimeout(this.driver.deleteSession(), 30_000, 'ending the WebDriver session');
    } catch (e) {
      this.note(`deleteSession: ${e.message}`);
    }
    try {
      const killed = await endTracked(this.driverProcess);
      if (killed.length) this.note(`still running after SIGTERM, killed: ${killed.join(' ')}`);
    } finally {
      await this.trayHost?.stop();
      this.trayHost = null;
      printLogTail(this.logFile);
    }
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

function appendLog(file, text) {
  try {
    writeFileSync(file, `[harness] ${text}\n`, { flag: 'a' });
  } catch {
    // the log is for people; a test never fails for it
  }
}

const LOG_TAIL_LINES = 200;
function printLogTail(file) {
  if (!existsSync(file)) return;
  const lines = readFileSync(file, 'utf8').split('\n');
  const tail = lines.slice(-LOG_TAIL_LINES);
  const what = tail.length < lines.length ? `last ${tail.length} of ${lines.length} lines` : `${lines.length} lines`;
  process.stderr.write(`---- ${file} (${what}) ----\n${tail.join('\n')}\n---- end of log ----\n`);
}

// The app's log lines for its tray icon registering with a tray host and for
// the host going away (app/platform/tray/status_notifier_item.cpp).
const TRAY_REGISTERED = 'Tray icon registered with the StatusNotifierWatcher';
const TRAY_HOST_GONE = 'StatusNotifierWatcher went away';

/** The tavolen-e2e process among the descendants of the driver `driverPid`, or null. */
function appPidUnder(driverPid) {
  const binary = process.env.TAVOLEN_E2E_BINARY;
  for (const pid of processTree(driverPid)) {
    try {
      if (pid !== driverPid && readlinkSync(`/proc/${pid}/exe`) === binary) return pid;
    } catch {
      // gone, or not ours to read
    }
  }
  return null;
}

/**
 * Starts WebKitWebDriver and, through it, tavolen-e2e with the driver's
 * options. `name` names the screenshot folder; `auth` is the scripted prompt
 * (a JSON list, see scripted_auth/scripted_authenticator.hpp; [] by default: every
 * prompt succeeds; null: none, the real polkit authenticator asks); `args` adds further
 * options (--plaid-base-url, --plaid-ca-file, --installation-defaults,
 * --clock-start; `banks.appArgs()` of lib/fakes.mjs gives the fake banks').
 * `trayHost`: a desktop's tray host (a StatusNotifierWatcher) runs from before
 * the app starts (the default), or none does (false): a desktop without a tray.
 */
export async function startApp({ name, auth = [], args = [], trayHost = true } = {}) {
  const binary = process.env.TAVOLEN_E2E_BINARY;
  if (!binary) throw new Error('TAVOLEN_E2E_BINARY is not set (run the tests through tests/e2e/run.sh)');
  const screenshotDir = join(process.env.TAVOLEN_E2E_SCREENSHOTS || 'e2e-screenshots', name ?? 'app');
  mkdirSync(screenshotDir, { recursive: true });

  const openedUrlsFile = join(process.env.TAVOLEN_TEST_SCRATCH || screenshotDir, 'opened-urls');
  registerUrlRecorder(openedUrlsFile);

  const host = trayHost ? await startTrayHost() : null;
  const options = auth === null ? args : [`--auth=${JSON.stringify(auth)}`, ...args];
  for (let attempt = 1; ; attempt++) {
    const started = await startDriverAndApp(screenshotDir, binary, options).catch(async (e) => {
      await host?.stop();
      throw e;
    });
    if (started.driver) return new App(started.driver, started.driverProcess, screenshotDir, started.logFile, openedUrlsFile, host);
    if (attempt === START_ATTEMPTS) {
      await host?.stop();
      printLogTail(started.logFile);
      throw new Error(`the app's inspector server could not take its port in ${START_ATTEMPTS} starts`);
    }
  }
}

// WebKitWebDriver picks the app's inspector port by binding port 0 and
// closing it again, so another test's connection can take that port before
// the app listens on it; the driver then waits for a connection that never
// comes. The app logs it at once, well before its page loads: the harness
// ends both and starts again with new ports.
const INSPECTOR_FAILED = 'Failed to start remote inspector server';
const START_ATTEMPTS = 3;

/**
 * One start of WebKitWebDriver and, through it, of the app. Resolves with
 * {driver, driverProcess, logFile} once the session is there, or with
 * {logFile} alone when the app's inspector server could not listen (both
 * ended); rejects on any other failure, both ended.
 */
async function startDriverAndApp(screenshotDir, binary, options) {
  const port = await freePort();
  // The driver's and the app's output go to a file, never to a pipe of this
  // process: a pipe held open by a process that outlived the test would keep
  // the test runner waiting for its end.
  const logFile = join(screenshotDir, `app-${++appsStarted}.log`);
  writeFileSync(logFile, '');
  const logFd = openSync(logFile, 'a'); // appended to by the harness's notes too
  const output = process.env.TAVOLEN_E2E_VERBOSE ? 'inherit' : logFd;
  const driverProcess = spawnTracked(DRIVER, [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', output, output] });
  closeSync(logFd);

  const driver = new WebDriverClient(`http://127.0.0.1:${port}`);
  const fail = async (e) => {
    await endTracked(driverProcess);
    printLogTail(logFile);
    throw e;
  };
  await waitUntil(() => driver.request('GET', '/status').then((s) => s.ready !== undefined), 'WebKitWebDriver').catch(fail);
  let sessionSettled = false;
  const session = driver.newSession({ 'webkitgtk:browserOptions': { binary, args: options } }).then(
    () => 'session',
    (e) => ({ error: e })
  ).finally(() => {
    sessionSettled = true;
  });
  const inspectorFailed = waitUntilFast(() => sessionSettled || logHas(logFile, INSPECTOR_FAILED)).then(() => 'inspector');
  const first = await Promise.race([session, inspectorFailed]);
  if (first === 'session') return { driver, driverProcess, logFile };
  if (first === 'inspector' && !sessionSettled) {
    // Ended at once, so that the page of an app nobody can drive never starts.
    await endTracked(driverProcess, { graceMs: 0 });
    await session;
    return { logFile };
  }
  const outcome = await session;
  return outcome === 'session' ? { driver, driverProcess, logFile } : fail(outcome.error);
}

function logHas(file, text) {
  return existsSync(file) && readFileSync(file, 'utf8').includes(text);
}

/** waitUntil's loop at a short step and without a deadline, for a probe that ends by itself. */
async function waitUntilFast(probe) {
  while (!probe()) await sleep(20);
}


/**
 * Starts tavolen-e2e as `startApp` does, but without a scripted prompt: the
 * unlock asks the real polkit authenticator on the test's system bus, which
 * holds only what the test puts there (nothing: a session without polkit).
 */
export function startAppWithSystemAuth({ name, args = [] } = {}) {
  return startApp({ name, auth: null, args });
}
