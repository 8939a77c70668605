// What the page tests share: one Chromium, the built pages on a loopback
// server, pages opened with a scripted bridge at a fixed time in a fixed
// time zone, and screenshots of every state under TAVOLEN_SCREENSHOT_DIR.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { installScriptedBridge } from './scripted-bridge.mjs';
import { serveDist } from './static-server.mjs';

const distDir = resolve(process.env.TAVOLEN_WEB_DIST_DIR || 'build');
const chromiumPath = process.env.TAVOLEN_CHROMIUM || '/usr/bin/chromium';
export const screenshotDir = resolve(
  process.env.TAVOLEN_SCREENSHOT_DIR || join(distDir, '..', 'screenshots', 'chromium')
);

/** Wednesday 12 March 2025, 10:00 in New York. */
export const NOW = new Date('2025-03-12T10:00:00-04:00');
export const TIME_ZONE = 'America/New_York';
export const UNLOCKED = { is_authenticated: [{ value: true }] };

/** A phone, and the main window as the shell opens it. */
export const SIZES = [
  { name: 'narrow', width: 375, height: 812 },
  { name: 'wide', width: 1200, height: 800 }
];

const LAUNCH_OPTIONS = {
  executablePath: chromiumPath,
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    // Its crash handler outlives a browser that was killed.
    '--disable-crash-reporter',
    '--disable-breakpad'
  ]
};

/**
 * Starts the one Chromium a run of several files shares (tests/browser/run.mjs).
 * Playwright talks to it over a pipe, so it also ends when this process dies.
 */
export function launchBrowserServer() {
  return chromium.launchServer({ ...LAUNCH_OPTIONS, handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false });
}

/**
 * The run's shared browser when TAVOLEN_BROWSER_WS names one, else a browser
 * of this file's own (a file run alone). Closing a connected browser only
 * disconnects; the contexts this file opened go with the connection.
 */
export async function openBrowser() {
  const endpoint = process.env.TAVOLEN_BROWSER_WS;
  // Playwright gives each launch a new, empty profile folder of its own.
  if (!endpoint) return chromium.launch(LAUNCH_OPTIONS);
  const browser = await chromium.connect(endpoint);
  // The run that owns the browser is gone (killed): end this file too rather
  // than wait on a connection no one answers.
  let closing = false;
  browser.on('disconnected', () => {
    if (closing) return;
    console.error('the shared browser went away');
    process.exit(1);
  });
  const close = browser.close.bind(browser);
  browser.close = () => {
    closing = true;
    return close();
  };
  return browser;
}

export async function startHarness() {
  assert.ok(existsSync(join(distDir, 'index.html')), `no built pages in ${distDir}`);
  mkdirSync(screenshotDir, { recursive: true });
  const server = await serveDist(distDir);
  // A listening server would keep this file's process alive after a failed start.
  const browser = await openBrowser().catch(async (e) => {
    await server.close();
    throw e;
  });

  /**
   * Opens `path` with the bridge scripted by `script` (an unlocked session
   * unless it says otherwise) and collects what the page complains about:
   * uncaught exceptions, console errors that are not the page's own
   * "[tavolen] " diagnostics, and requests that left the test server.
   */
  async function openPage(path, { script = {}, width = 1200, height = 800 } = {}) {
    const context = await browser.newContext({ viewport: { width, height }, timezoneId: TIME_ZONE, locale: 'en-US' });
    await context.clock.setFixedTime(NOW);
    await context.addInitScript(installScriptedBridge, { ...UNLOCKED, ...script });
    const page = await context.newPage();
    const problems = [];
    const consoleLines = [];
    page.on('console', (msg) => {
      consoleLines.push(`${msg.type()}: ${msg.text()}`);
      const own = msg.text().startsWith('[tavolen] ') || msg.text().startsWith('[popover] ');
      if (msg.type() === 'error' && !own) problems.push(`console: ${msg.text()}`);
    });
    page.on('pageerror', (err) => problems.push(`exception: ${err.message}`));
    page.on('request', (req) => {
      if (!req.url().startsWith(server.url + '/')) problems.push(`outside request: ${req.url()}`);
    });
    await page.goto(server.url + path, { waitUntil: 'domcontentloaded' });
    return { context, page, problems, consoleLines };
  }

  async function stop() {
    await browser?.close();
    await server?.close();
  }

  return { openPage, stop };
}

export const calls = (page) => page.evaluate(() => window.__bridgeCalls ?? []);
export const commandNames = async (page) => (await calls(page)).map((c) => c.cmd);

/** Sends a native event the way the shell does. */
export function emitNative(page, event, payload) {
  return page.evaluate(
    ([event, payload]) => window.dispatchEvent(new CustomEvent('tavolen:event', { detail: { event, payload } })),
    [event, payload]
  );
}

/**
 * Saves the page as it looks now, with its entrance animations and transitions
 * run to their end (infinite ones, such as a skeleton's shimmer, stop at their
 * start).
 */
export async function shot(page, name) {
  await page.screenshot({ path: join(screenshotDir, `${name}.png`), fullPage: true, animations: 'disabled' });
}

/**
 * Waits until the finite animations and transitions of the page have ended,
 * including those its last change starts on the next frame.
 */
export function animationsDone(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const running = () =>
      document.getAnimations().filter((a) => a.playState !== 'finished' && a.effect?.getComputedTiming().endTime !== Infinity);
    await frame();
    for (let now = running(); now.length > 0; now = running()) {
      await Promise.all(now.map((a) => a.finished.catch(() => {})));
      await frame();
    }
  });
}

/**
 * Waits until the page has taken everything it was sent: every scripted
 * answer delivered and two frames with none outstanding since, so the
 * listeners and the continuations of those answers have run. For asserting
 * that something did not happen.
 */
export function quiet(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    for (let quietFrames = 0; quietFrames < 2; ) {
      await frame();
      quietFrames = (window.__bridgeOutstanding ?? 0) > 0 ? 0 : quietFrames + 1;
    }
  });
}

/** Saves one element of the page, such as a card. */
export async function shotOf(locator, name) {
  await locator.screenshot({ path: join(screenshotDir, `${name}.png`), animations: 'disabled' });
}

/** Whether any element inside `selector` reaches past that element's right edge. */
export function overflowsRight(page, selector) {
  return page.evaluate((selector) => {
    const out = [];
    for (const box of document.querySelectorAll(selector)) {
      const edge = box.getBoundingClientRect().right + 0.5;
      for (const el of box.querySelectorAll('*')) {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.right > edge && getComputedStyle(el).position !== 'fixed') {
          out.push(`${el.tagName}.${el.className} ends at ${r.right} past ${edge}`);
        }
      }
    }
    return out;
  }, selector);
}
