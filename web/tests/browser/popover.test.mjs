// The tray popover page in Chromium at the popover window's 320 × 440, with a
// scripted bridge, on Wednesday 12 March 2025 in New York.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, quiet, shot, startHarness } from './harness.mjs';
import { summary } from './fixtures.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

async function openPopover(script) {
  const opened = await harness.openPage('/popover', { script, width: 320, height: 440 });
  await opened.page.locator('main.popover').waitFor();
  return opened;
}

const snapshot = (over) => [{ value: summary(over) }];
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();
const switchBox = (page) => page.getByRole('checkbox', { name: 'Launch at login' });
const openButton = (page) => page.getByRole('button', { name: 'Open Dashboard' });

async function inView(page, locator) {
  const box = await locator.boundingBox();
  const { height, scroll } = await page.evaluate(() => ({
    height: window.innerHeight,
    scroll: document.documentElement.scrollHeight - window.innerHeight
  }));
  // Above the 56 px tab bar, with nothing to scroll.
  return box !== null && box.y >= 0 && box.y + box.height <= height - 56 && scroll <= 0;
}

describe('popover', () => {
  it('shows the week\'s figures, the switch and the button above the tab bar', async () => {
    const { context, page, problems } = await openPopover({
      get_widget_snapshot: snapshot(),
      get_autolaunch_status: [{ value: true }]
    });
    await openButton(page).waitFor();
    assert.equal(await page.getByRole('img', { name: 'Status: heads_up' }).count(), 1);
    assert.equal(await text(page.locator('.net')), '-$245.50');
    assert.equal(await page.locator('.net.negative').count(), 1);
    assert.equal(await text(page.locator('.week')), 'this week');
    // The notification's line break becomes a space.
    assert.equal(await page.locator('.note').textContent(),
      'You spent $245.50 more than you earned this week. Rent of $1,400.00 is due Friday.');
    assert.deepEqual((await page.locator('.top-row').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
      ['Food & Drink $182.40', 'Shopping $96.10', 'Transportation $54.00']);
    assert.ok(await switchBox(page).isChecked());
    assert.equal(await page.getByRole('separator').count(), 1);
    assert.ok(await inView(page, openButton(page)), 'Open Dashboard is visible without scrolling');
    assert.ok(await page.getByRole('navigation', { name: 'Main navigation' }).last().isVisible());
    const loads = (await calls(page)).filter((c) => c.cmd === 'get_widget_snapshot' || c.cmd === 'get_autolaunch_status');
    assert.deepEqual(loads.map((c) => c.cmd).sort(), ['get_autolaunch_status', 'get_widget_snapshot']);
    await shot(page, 'popover-summary');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('an action-needed week: a red dot and the amount without "+"', async () => {
    const { context, page } = await openPopover({
      get_widget_snapshot: snapshot({ status: 'action_needed', net_cash_flow: -42.5, top_categories: [] }),
      get_autolaunch_status: [{ value: false }]
    });
    await openButton(page).waitFor();
    const dot = page.getByRole('img', { name: 'Status: action_needed' });
    assert.equal(await dot.getAttribute('class').then((c) => c.includes('action_needed')), true);
    assert.equal(await text(page.locator('.net')), '-$42.50');
    assert.equal(await page.getByText('Top spending').count(), 0);
    assert.ok(!(await switchBox(page).isChecked()));
    await shot(page, 'popover-action-needed');
    await context.close();
  });

  it('a fine week shows "+" in the accent colour; an unknown status leaves the dot plain', async () => {
    for (const [status, name] of [['fine', 'popover-fine'], ['mystery', 'popover-unknown-status']]) {
      const { context, page } = await openPopover({
        get_widget_snapshot: snapshot({ status, net_cash_flow: 0 }),
        get_autolaunch_status: [{ value: false }]
      });
      await openButton(page).waitFor();
      assert.equal(await text(page.locator('.net')), '+$0.00');
      assert.equal(await page.locator('.net.negative').count(), 0);
      const background = await page.locator('.dot').evaluate((el) => getComputedStyle(el).backgroundColor);
      if (status === 'fine') assert.equal(background, 'rgb(45, 91, 255)');
      else assert.equal(background, 'rgba(0, 0, 0, 0)');
      await shot(page, name);
      await context.close();
    }
  });

  it('shows the error face with the command\'s text, without switch or button', async () => {
    const missing = 'widget_snapshot.json not found at /home/u/.local/share/com.tavolen.app/widget_snapshot.json: No such file or directory (os error 2)';
    const { context, page, problems } = await openPopover({
      get_widget_snapshot: [{ error: missing }],
      get_autolaunch_status: [{ value: true }]
    });
    await page.getByText(missing).waitFor();
    assert.equal(await openButton(page).count(), 0);
    assert.equal(await switchBox(page).count(), 0);
    await shot(page, 'popover-error');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a failing launch-at-login query also gives the error face', async () => {
    const { context, page } = await openPopover({
      get_widget_snapshot: snapshot(),
      get_autolaunch_status: [{ error: 'failed to query autolaunch status: permission denied' }]
    });
    await page.getByText('failed to query autolaunch status: permission denied').waitFor();
    assert.equal(await openButton(page).count(), 0);
    await context.close();
  });

  it('says "Loading…" until both answers are in', async () => {
    const { context, page } = await openPopover({
      get_widget_snapshot: [{ pending: true }],
      get_autolaunch_status: [{ value: false }]
    });
    await page.getByText('Loading…').waitFor();
    await shot(page, 'popover-loading');
    await context.close();
  });

  it('flips the switch at once and back when the change is refused', async () => {
    const { context, page, problems } = await openPopover({
      get_widget_snapshot: snapshot(),
      get_autolaunch_status: [{ value: false }],
      set_autolaunch: [{ value: null, hold: 'on' }, { error: 'failed to disable autolaunch: read-only file system', hold: 'off' }]
    });
    await openButton(page).waitFor();
    await page.getByText('Launch at Login').click();
    assert.ok(await switchBox(page).isChecked(), 'on before the answer');
    await page.evaluate(() => window.__bridgeRelease('on'));
    await quiet(page);
    assert.ok(await switchBox(page).isChecked());
    await shot(page, 'popover-switch-on');
    await switchBox(page).click();
    assert.ok(!(await switchBox(page).isChecked()));
    await page.evaluate(() => window.__bridgeRelease('off'));
    await page.waitForFunction(() => document.querySelector('input[type=checkbox]').checked === true);
    const sets = (await calls(page)).filter((c) => c.cmd === 'set_autolaunch').map((c) => c.args);
    assert.deepEqual(sets, [{ enabled: true }, { enabled: false }]);
    assert.equal(await page.getByRole('alert').count(), 0, 'nothing else is shown');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('"Open Dashboard" asks for the main window and only logs a failure', async () => {
    const { context, page, consoleLines } = await openPopover({
      get_widget_snapshot: snapshot(),
      get_autolaunch_status: [{ value: false }],
      show_main_window: [{ value: null }, { error: 'main window not found' }]
    });
    await openButton(page).click();
    await openButton(page).click();
    await page.waitForFunction(() => window.__bridgeCalls.filter((c) => c.cmd === 'show_main_window').length === 2);
    await quiet(page);
    assert.ok(consoleLines.some((l) => l.startsWith('error: [popover] showMainWindow failed') && l.includes('main window not found')));
    assert.ok(await openButton(page).isVisible());
    await context.close();
  });

  it('reads the snapshot again each time the popover is shown', async () => {
    const { context, page } = await openPopover({
      get_widget_snapshot: [{ value: summary() }, { value: summary({ net_cash_flow: 310, status: 'fine', notification_text: 'A good week.' }) }],
      get_autolaunch_status: [{ value: false }, { value: true }]
    });
    await openButton(page).waitFor();
    assert.equal(await text(page.locator('.net')), '-$245.50');
    // The shell hides the window and shows it with the focus again.
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.getByText('+$310.00').waitFor();
    assert.equal(await text(page.locator('.note')), 'A good week.');
    assert.ok(await switchBox(page).isChecked());
    await shot(page, 'popover-shown-again');
    await context.close();
  });

  it('keeps long, hostile texts as text inside the window', async () => {
    const long = 'Ω'.repeat(200) + 'x'.repeat(300);
    const { context, page, problems } = await openPopover({
      get_widget_snapshot: snapshot({
        net_cash_flow: 1e9,
        notification_text: `<img src=x onerror="window.__pwned=1">\n${long}\nمطعم الأصدقاء 🍕`,
        top_categories: [long, '"quoted" & <b>bold</b>', 'مطعم الأصدقاء', 'fourth'].map((c) => ({ category: c, amount: 1e-9, previous_week_amount: 0 }))
      }),
      get_autolaunch_status: [{ value: false }]
    });
    await openButton(page).waitFor();
    assert.equal(await page.locator('main img').count(), 0);
    assert.equal(await page.locator('main b').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await text(page.locator('.net')), '+$1,000,000,000.00');
    assert.equal(await page.locator('.top-row').count(), 3);
    assert.ok(await inView(page, openButton(page)), 'Open Dashboard is visible without scrolling');
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 320, `the page is ${width} px wide`);
    await shot(page, 'popover-hostile');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
