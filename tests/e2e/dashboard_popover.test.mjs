// The dashboard and the tray popover in the real app, from an empty store: the
// dashboard shows only the way to link a bank; a left click on the tray icon
// shows the popover with the figures of the widget file, its switch writes and
// removes the autostart entry, and every showing reads the file again.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { autostartFile, dataDir, startApp, waitUntil } from './lib/app.mjs';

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
    const text = await main.pageText();
    assert.ok(text.includes('Connect your bank'), text);
    assert.ok(text.includes('Your cards, at a glance.'), text);
    assert.equal(await main.eval('return document.querySelectorAll("section.card").length'), 0);
    assert.equal(await main.eval('return document.title'), 'Tavolen');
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
    const text = await pop.pageText();
    assert.ok(text.includes('You spent $42.50 more than came in. Check your upcoming bills.'), text);
    assert.ok(text.includes('Food & Drink') && text.includes('Transportation') && !text.includes('Travel'), text);
    assert.equal(await pop.eval('return document.querySelector(".dot").getAttribute("aria-label")'), 'Status: action_needed');
    // 320 × 440: the button stays above the tab bar and nothing scrolls.
    const fit = await pop.eval(`const b = document.querySelector('.open').getBoundingClientRect();
      return [b.bottom, innerHeight, document.documentElement.scrollHeight];`);
    assert.ok(fit[0] <= fit[1] - 56 && fit[2] <= fit[1], JSON.stringify(fit));
    await pop.screenshot('summary');

    assert.equal(existsSync(autostartFile), false);
    // The label covers the whole row, as a user clicks it.
    await pop.click('label.switch-row');
    await waitUntil(() => existsSync(autostartFile), 'the autostart entry');
    assert.equal(await pop.eval('return document.querySelector("input[aria-label=\\"Launch at login\\"]").checked'), true);
    await pop.screenshot('launch-at-login-on');
    await pop.click('label.switch-row');
    await waitUntil(() => !existsSync(autostartFile), 'the autostart entry removed');

    await app.clickTrayIcon(); // hides it
    await writeWidget(week({ status: 'fine', net_cash_flow: 310, notification_text: 'A calm week.', top_categories: [] }));
    await app.clickTrayIcon(); // shows it again
    await pop.waitForText('+$310.00');
    assert.ok(!(await pop.pageText()).includes('Top spending'));
    await pop.screenshot('shown-again');

    await pop.clickButton('Open Dashboard');
    await main.waitForText('No accounts connected yet');
    await main.screenshot('dashboard-after-open');
  });
});
