// The built pages in Debian's Chromium, with a fake native bridge standing in
// for the shell's script message handler.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { serveDist } from './static-server.mjs';

const distDir = resolve(process.env.TAVOLEN_WEB_DIST_DIR || 'build');
const chromiumPath = process.env.TAVOLEN_CHROMIUM || '/usr/bin/chromium';

// Records every message and answers each one like the shell would.
function fakeBridge() {
  window.__bridgeCalls = [];
  window.webkit = {
    messageHandlers: {
      tavolen: {
        postMessage(message) {
          const call = JSON.parse(message);
          window.__bridgeCalls.push(call);
          return Promise.resolve(JSON.stringify({ ok: true, value: null }));
        }
      }
    }
  };
}

let browser;
let server;

before(async () => {
  assert.ok(existsSync(join(distDir, 'index.html')), `no built pages in ${distDir}`);
  server = await serveDist(distDir);
  // Playwright gives each launch a new, empty profile folder of its own.
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync'
    ]
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens a page and collects everything it complains about: console errors
// (a blocked script or style shows up there), uncaught exceptions and
// requests that left the test server.
async function openPage({ bridge = true } = {}) {
  const context = await browser.newContext();
  if (bridge) await context.addInitScript(fakeBridge);
  const page = await context.newPage();
  const problems = [];
  const warnings = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
    if (msg.type() === 'warning') warnings.push(msg.text());
  });
  page.on('pageerror', (err) => problems.push(`exception: ${err.message}`));
  page.on('request', (req) => {
    if (!req.url().startsWith(server.url + '/')) problems.push(`outside request: ${req.url()}`);
  });
  return { context, page, problems, warnings };
}

async function bridgeCalls(page) {
  return page.evaluate(() => window.__bridgeCalls);
}

async function waitForPageLoaded(page, path) {
  await page.waitForFunction(
    (p) => window.__bridgeCalls.some((c) => c.cmd === 'plugin:app|page_loaded' && c.args.path === p),
    path,
    { timeout: 10_000 }
  );
}

describe('built pages', () => {
  it('the entry page renders and reports its load once', async () => {
    const { context, page, problems } = await openPage();
    const response = await page.goto(server.url + '/');
    assert.equal(response.status(), 200);
    await page.getByRole('heading', { name: 'Tavolen', level: 1 }).waitFor();
    assert.equal(await page.title(), 'Tavolen');
    assert.ok(await page.getByText('Your finances, clearly.').isVisible());
    await waitForPageLoaded(page, '/');
    const calls = await bridgeCalls(page);
    assert.deepEqual(calls, [{ cmd: 'plugin:app|page_loaded', args: { path: '/' } }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('the popover route loads through the single-page fallback', async () => {
    const { context, page, problems } = await openPage();
    const response = await page.goto(server.url + '/popover');
    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
    await page.getByRole('heading', { name: 'Tavolen' }).waitFor();
    assert.ok(await page.locator('main.popover').isVisible());
    await waitForPageLoaded(page, '/popover');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a path without a route shows the error page inside the app', async () => {
    const { context, page, problems } = await openPage();
    await page.goto(server.url + '/no/such/page');
    await page.getByRole('heading', { name: '404' }).waitFor();
    assert.ok(await page.getByText('Not Found').isVisible());
    await waitForPageLoaded(page, '/no/such/page');
    // The router logs the missing route itself; nothing else may complain.
    assert.deepEqual(problems.filter((p) => !/Not found: \/no\/such\/page/.test(p)), []);
    await context.close();
  });

  it('without the native bridge the page still renders and only warns', async () => {
    const { context, page, problems, warnings } = await openPage({ bridge: false });
    await page.goto(server.url + '/');
    await page.getByRole('heading', { name: 'Tavolen', level: 1 }).waitFor();
    await waitForWarning(warnings, '[tavolen] page_loaded not reported:');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('loads nothing but its own files, with no inline script', async () => {
    const { context, page, problems } = await openPage();
    server.requests.length = 0;
    await page.goto(server.url + '/');
    await waitForPageLoaded(page, '/');
    const inlineScripts = await page.evaluate(
      () => [...document.scripts].filter((s) => !s.src && s.textContent.trim() !== '').length
    );
    assert.equal(inlineScripts, 0);
    assert.ok(server.requests.some((p) => /^\/_app\/immutable\/entry\/boot\.[0-9a-f]+\.js$/.test(p)));
    assert.deepEqual(problems, []);
    await context.close();
  });
});

async function waitForWarning(warnings, prefix) {
  for (let i = 0; i < 100; i++) {
    if (warnings.some((w) => w.startsWith(prefix))) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`no console warning starting with ${prefix}; saw ${JSON.stringify(warnings)}`);
}
