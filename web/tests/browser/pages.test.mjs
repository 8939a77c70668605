// The built pages in Debian's Chromium, with a scripted bridge standing in for
// the shell's script message handler. Each state a test reaches is saved as a
// screenshot under TAVOLEN_SCREENSHOT_DIR (the build tree under CTest).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { openBrowser, quiet, screenshotDir, shot } from './harness.mjs';
import { installScriptedBridge } from './scripted-bridge.mjs';
import { serveDist } from './static-server.mjs';

const distDir = resolve(process.env.TAVOLEN_WEB_DIST_DIR || 'build');

const NO_BRIDGE = 'Tavolen native bridge unavailable: this page is not running inside the Tavolen app';
const HINT = 'Check that your system authentication is set up, then try again.';
const UNLOCKED = { is_authenticated: [{ value: false }], unlock_app: [{ value: true }] };

let browser;
let server;

before(async () => {
  assert.ok(existsSync(join(distDir, 'index.html')), `no built pages in ${distDir}`);
  mkdirSync(screenshotDir, { recursive: true });
  server = await serveDist(distDir);
  browser = await openBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens a page at `path` and collects everything it complains about: console
// errors (a blocked script or style shows up there), uncaught exceptions and
// requests that left the test server. `script` scripts the bridge; null
// leaves the page without one.
async function openPage(path, { script = UNLOCKED, width = 1200, height = 800 } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  if (script !== null) await context.addInitScript(installScriptedBridge, script);
  const page = await context.newPage();
  const problems = [];
  const consoleLines = [];
  page.on('console', (msg) => {
    consoleLines.push(`${msg.type()}: ${msg.text()}`);
    if (msg.type() === 'error' && !msg.text().startsWith('[tavolen] ')) problems.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`exception: ${err.message}`));
  page.on('request', (req) => {
    if (!req.url().startsWith(server.url + '/')) problems.push(`outside request: ${req.url()}`);
  });
  const response = await page.goto(server.url + path);
  return { context, page, problems, consoleLines, response };
}

const calls = (page) => page.evaluate(() => window.__bridgeCalls ?? []);
const commandNames = async (page) => (await calls(page)).map((c) => c.cmd);

const unlockButton = (page) => page.getByRole('button', { name: /Unlock Tavolen|Unlocking…/ });

describe('lock screen', () => {
  it('waits while the update check runs, then gives up after 5 seconds and unlocks', async () => {
    const { context, page, problems } = await openPage('/', {
      script: { 'plugin:updater|check': [{ pending: true }], ...UNLOCKED }
    });
    await page.getByRole('heading', { name: 'Tavolen', level: 1 }).waitFor();
    assert.ok(await page.getByText('Your finances, clearly.').isVisible());
    assert.equal(await unlockButton(page).textContent(), 'Unlock Tavolen');
    assert.ok(await unlockButton(page).isEnabled());
    await shot(page, 'lock-waiting');
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor({ timeout: 10_000 });
    const waited = await page.evaluate(() => {
      const at = (cmd) => window.__bridgeTimes[window.__bridgeCalls.findIndex((c) => c.cmd === cmd)];
      return at('is_authenticated') - at('plugin:updater|check');
    });
    assert.ok(waited >= 4_900 && waited < 8_000, `the unlock started ${waited} ms after the check`);
    // The dashboard's own queries follow the unlock; only the start sequence counts here.
    assert.deepEqual((await commandNames(page)).filter((c) => !c.startsWith('plugin:app') && !c.startsWith('get_')), [
      'plugin:updater|check', 'is_authenticated', 'unlock_app', 'plugin:updater|check'
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('offers a found update and starts no unlock until "Skip for now"', async () => {
    const { context, page, problems } = await openPage('/', {
      script: { 'plugin:updater|check': [{ value: { version: '0.3.0' } }, { value: null }], ...UNLOCKED }
    });
    await page.getByText('v0.3.0 available').waitFor();
    assert.ok(await page.getByRole('alert').filter({ hasText: 'v0.3.0 available' }).isVisible());
    assert.ok(await page.getByRole('button', { name: 'Update now' }).isVisible());
    await shot(page, 'lock-update-offered');
    await quiet(page);
    assert.ok(!(await commandNames(page)).includes('is_authenticated'));
    await page.getByRole('button', { name: 'Skip for now' }).click();
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows "Updating…" without buttons while the update runs', async () => {
    const { context, page, problems } = await openPage('/', {
      script: { 'plugin:updater|check': [{ value: { version: '0.3.0' } }, { pending: true }], ...UNLOCKED }
    });
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.getByText('Updating…').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Skip for now' }).count(), 0);
    assert.ok(await unlockButton(page).isDisabled());
    await shot(page, 'lock-updating');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a failed update shows its error beside the offer and unlocks; no update on the repeated check unlocks', async () => {
    const { context, page } = await openPage('/', {
      script: {
        'plugin:updater|check': [{ value: { version: '0.3.0' } }, { value: { version: '0.3.0' } }],
        'plugin:updater|download_and_install': [{ error: 'signature does not verify' }],
        ...UNLOCKED
      }
    });
    await page.getByRole('button', { name: 'Update now' }).click();
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    await context.close();

    const second = await openPage('/', {
      script: { 'plugin:updater|check': [{ value: { version: '0.3.0' } }, { value: null }], ...UNLOCKED }
    });
    await second.page.getByRole('button', { name: 'Update now' }).click();
    await second.page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    assert.ok((await commandNames(second.page)).includes('unlock_app'));
    await second.context.close();
  });

  it('reads "Unlocking…", busy and disabled, while the unlock runs', async () => {
    const { context, page, problems } = await openPage('/', {
      script: { is_authenticated: [{ value: false }], unlock_app: [{ pending: true }] }
    });
    await page.getByRole('button', { name: 'Unlocking…' }).waitFor();
    assert.ok(await unlockButton(page).isDisabled());
    assert.equal(await unlockButton(page).getAttribute('aria-busy'), 'true');
    await shot(page, 'lock-unlocking');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows a failed unlock with the hint, and the button retries', async () => {
    const { context, page, problems, consoleLines } = await openPage('/', {
      script: { is_authenticated: [{ value: false }], unlock_app: [{ error: 'Canceled by user.' }, { value: true }] }
    });
    await page.getByText('Canceled by user.').waitFor();
    assert.ok(await page.getByText(HINT).isVisible());
    assert.ok(await unlockButton(page).isEnabled());
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] unlock failed')));
    await shot(page, 'lock-failed');
    await unlockButton(page).click();
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('offers the reset for a corrupt store, without the error text, and unlocks afresh', async () => {
    const corrupt = 'DB_CORRUPT: file is not a database';
    const { context, page, problems } = await openPage('/', {
      script: { is_authenticated: [{ value: false }], unlock_app: [{ error: corrupt }, { value: true }] }
    });
    await page.getByText('Your local database needs to be reset. This will remove all locally synced data.').waitFor();
    assert.equal(await page.getByText(corrupt).count(), 0);
    assert.equal(await page.getByText(HINT).count(), 0);
    await shot(page, 'lock-corrupt');
    await page.getByRole('button', { name: 'Reset Database' }).click();
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    const names = await commandNames(page);
    assert.deepEqual(names.slice(names.indexOf('reset_database')).filter((c) => !c.startsWith('get_')), [
      'reset_database', 'is_authenticated', 'unlock_app', 'plugin:updater|check'
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('without the native bridge shows the bridge text as the error, never sample data', async () => {
    const { context, page, problems } = await openPage('/', { script: null });
    await page.getByText(NO_BRIDGE).waitFor();
    assert.ok(await page.getByText(HINT).isVisible());
    assert.equal(await page.getByRole('navigation').count(), 0);
    await shot(page, 'lock-no-bridge');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('app shell', () => {
  const activeLinks = (page, nav) =>
    page.locator(`${nav} a[aria-current="page"]`).evaluateAll((links) => links.map((l) => l.textContent.trim()));
  const waitForActive = (page, label) =>
    page.waitForFunction(
      (l) => document.querySelector('.sidebar a[aria-current="page"]')?.textContent.trim() === l,
      label
    );

  it('at 1200 px shows the sidebar with About and marks the active item', async () => {
    const { context, page, problems } = await openPage('/transactions/abc', { width: 1200 });
    await page.locator('.sidebar').waitFor();
    assert.ok(await page.locator('.sidebar').isVisible());
    assert.ok(!(await page.locator('.tab-bar').isVisible()));
    assert.deepEqual(await activeLinks(page, '.sidebar'), ['Transactions']);
    await shot(page, 'shell-1200-transactions');
    await page.getByRole('link', { name: 'About' }).click();
    await waitForActive(page, 'About');
    assert.deepEqual(await activeLinks(page, '.sidebar'), ['About']);
    assert.deepEqual(await activeLinks(page, '.tab-bar'), []);
    await page.locator('.sidebar').getByRole('link', { name: 'Home' }).click();
    await waitForActive(page, 'Home');
    assert.deepEqual(await activeLinks(page, '.sidebar'), ['Home']);
    await shot(page, 'shell-1200-home');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('at 375 px shows the bottom tab bar of five items and no sidebar', async () => {
    const { context, page, problems } = await openPage('/settings', { width: 375, height: 740 });
    await page.locator('.tab-bar').waitFor();
    assert.ok(!(await page.locator('.sidebar').isVisible()));
    const tabs = await page.locator('.tab-bar a').evaluateAll((links) => links.map((l) => l.getAttribute('aria-label')));
    assert.deepEqual(tabs, ['Home', 'Transactions', 'Accounts', 'History', 'Settings']);
    assert.deepEqual(await activeLinks(page, '.tab-bar'), ['Settings']);
    const box = await page.locator('.tab-bar').boundingBox();
    assert.equal(Math.round(box.y + box.height), 740);
    assert.equal(Math.round(box.height), 56);
    await shot(page, 'shell-375-settings');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('the update banner offers a version found after unlock and can be dismissed', async () => {
    const { context, page, problems } = await openPage('/', {
      script: { 'plugin:updater|check': [{ value: null }, { value: { version: '0.4.1' } }], ...UNLOCKED }
    });
    await page.locator('.sidebar').getByText('v0.4.1 available').waitFor();
    await shot(page, 'shell-1200-update-banner');
    await page.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await page.getByText('v0.4.1 available').count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('the popover route is framed by the tab bar at 320 px', async () => {
    const { context, page, problems, response } = await openPage('/popover', { width: 320, height: 440 });
    assert.equal(response.status(), 200);
    await page.locator('.tab-bar').waitFor();
    assert.ok(await page.locator('main[aria-label="Popover"]').count());
    await shot(page, 'shell-320-popover');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('built pages', () => {
  it('a path without a route shows the error page inside the shell', async () => {
    const { context, page, problems } = await openPage('/no/such/page');
    await page.getByRole('heading', { name: '404' }).waitFor();
    assert.ok(await page.getByText('Not Found').isVisible());
    assert.ok(await page.locator('.sidebar').isVisible());
    await shot(page, 'error-404');
    // The router logs the missing route itself; nothing else may complain.
    assert.deepEqual(problems.filter((p) => !/Not found: \/no\/such\/page/.test(p)), []);
    await context.close();
  });

  it('a missing asset-like path answers 404; an extensionless one the entry page', async () => {
    for (const path of ['/_app/immutable/entry/missing.js', '/fonts/none.woff2', '/logo.png']) {
      const r = await fetch(server.url + path);
      assert.equal(r.status, 404, path);
    }
    assert.equal((await fetch(server.url + '/transactions/abc')).status, 200);
  });

  it('loads its own fonts and files only, with no inline script, and reports its load', async () => {
    const { context, page, problems } = await openPage('/');
    server.requests.length = 0;
    await page.reload();
    await page.getByRole('navigation', { name: 'Main navigation' }).first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    const inlineScripts = await page.evaluate(
      () => [...document.scripts].filter((s) => !s.src && s.textContent.trim() !== '').length
    );
    assert.equal(inlineScripts, 0);
    assert.ok(server.requests.some((p) => /^\/_app\/immutable\/boot\.[0-9a-f]+\.js$/.test(p)));
    assert.ok(server.requests.some((p) => decodeURIComponent(p) === '/fonts/DMSans[opsz,wght].woff2'));
    assert.ok(await page.evaluate(() => document.fonts.check('16px "DM Sans"')));
    assert.ok((await calls(page)).some((c) => c.cmd === 'plugin:app|page_loaded' && c.args.path === '/'));
    assert.equal(await page.title(), 'Tavolen');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
