// The dashboard and the tray popover in the real app, from an empty store: the
// dashboard shows only the way to link a bank; a left click on the tray icon
// shows the popover with the figures of the widget file, its switch writes and
// removes the autostart entry, and every showing reads the file again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { autostartFile, dataDir, eventually, startApp, waitUntil } from './lib/app.mjs';

const widgetFile = join(dataDir, 'widget_snapshot.json');

const week = (over) => ({
  period_start: '2025-03-10',
  period_end: '2025-03-16',
  net_cash_flow: -42.5,
  previous_week_cash_flow: 10,
  total_inflow: 100,
  total_outflow: -142.5,
  top_categories: [
    { category: 'Food & Drink', amount: 80, previous_week_amount: 20 },
    { category: 'Shopping', amount: 40, previous_week_amount: 0 },
    { category: 'Transportation', amount: 15, previous_week_amount: 0 },
    { category: 'Travel', amount: 7.5, previous_week_amount: 0 }
  ],
  upcoming_bills: [],
  total_monthly_subscriptions: 0,
  status: 'action_needed',
  notification_text: 'You spent $42.50 more than came in.\nCheck your upcoming bills.',
  generated_at: '2025-03-12T13:00:00+00:00',
  ...over
});

// The unlock's refresh writes the file too: wait for it, then put ours in its place.
async function writeWidget(summary) {
  await waitUntil(() => existsSync(widgetFile), 'the widget file of the unlock');
  writeFileSync(widgetFile, JSON.stringify(summary));
}

let app;
before(async () => {
  mkdirSync(dataDir, { recursive: true });
  app = await startApp({ name: 'dashboard-popover' });
});
after(async () => app?.stop());

describe('dashboard and tray popover', () => {
  it('an empty store: the dashboard shows only the empty state', async () => {
    const main = await app.window('main');
    await main.waitForText('No accounts connected yet');
    await eventually(() => main.pageText(), (t) => t.includes('Connect your bank') && t.includes('Your cards, at a glance.'),
      'the empty state');
    // Drawn with the empty state: no card came with it.
    assert.equal(await main.eval('return document.querySelectorAll("section.card").length'), 0);
    await main.expectEval('return document.title', 'Tavolen', 'the title');
    await main.screenshot('dashboard-empty');
  });

  it('shows the widget file, switches launch at login, and reads the file again when shown again', async () => {
    const main = await app.window('main');
    await main.waitFor('nav[aria-label="Main navigation"]');
    await writeWidget(week());

    await app.clickTrayIcon();
    const pop = await app.window('popover');
    await pop.waitForText('Open Dashboard');
    await pop.waitForText('-$42.50');
    const text = await eventually(() => pop.pageText(), (t) =>
      t.includes('You spent $42.50 more than came in. Check your upcoming bills.') &&
      t.includes('Food & Drink') && t.includes('Transportation'), 'the week of the widget file');
    // Drawn with the top three: no fourth category.
    assert.ok(!text.includes('Travel'), text);
    await pop.expectEval('return document.querySelector(".dot").getAttribute("aria-label")', 'Status: action_needed',
      'the status dot');
    // 320 × 440: the button stays above the tab bar and nothing scrolls.
    await pop.expectEval(`const b = document.querySelector('.open').getBoundingClientRect();
      return [b.bottom, innerHeight, document.documentElement.scrollHeight];`,
      (fit) => fit[0] <= fit[1] - 56 && fit[2] <= fit[1], 'the fit: [the button\'s bottom, the height, the scroll height]');
    await pop.screenshot('summary');

    assert.equal(existsSync(autostartFile), false);
    // The label covers the whole row, as a user clicks it.
    await pop.click('label.switch-row');
    await eventually(() => existsSync(autostartFile), true, 'the autostart entry');
    await pop.expectEval('return document.querySelector("input[aria-label=\\"Launch at login\\"]").checked', true,
      'the launch at login switch');
    await pop.screenshot('launch-at-login-on');
    await pop.click('label.switch-row');
    await eventually(() => existsSync(autostartFile), false, 'the autostart entry removed');

    await app.clickTrayIcon(); // hides it
    await writeWidget(week({ status: 'fine', net_cash_flow: 310, notification_text: 'A calm week.', top_categories: [] }));
    await app.clickTrayIcon(); // shows it again
    await pop.waitForText('+$310.00');
    // Drawn with the new week's figure: its empty list of categories shows no heading.
    assert.ok(!(await pop.pageText()).includes('Top spending'));
    await pop.screenshot('shown-again');

    await pop.clickButton('Open Dashboard');
    await main.waitForText('No accounts connected yet');
    await main.screenshot('dashboard-after-open');
  });
});
