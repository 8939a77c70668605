// The tray popover's first showing in the real app, with a synced store: until
// the tray icon is first clicked the popover's view holds no page; the first
// click loads it, and the popover draws the figures that the unlock's refresh
// wrote to the widget file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, eventually, folded, startApp } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { lastDays, seedStore } from './lib/seed.mjs';

const DAY_MS = 24 * 60 * 60 * 1000;
const NOW = Date.now();
const isoDate = (ms) => new Date(ms).toISOString().slice(0, 10);
// The summary's week runs Monday to Sunday (UTC); this Monday is never after today.
const THIS_MONDAY = isoDate(NOW - ((new Date(NOW).getUTCDay() + 6) % 7) * DAY_MS);
const widgetFile = join(dataDir, 'widget_snapshot.json');

const spend = (transaction_id, amount, merchant, primary) => ({
  transaction_id, account_id: 'harbor-chk', amount, date: THIS_MONDAY, name: merchant, merchant_name: merchant,
  personal_finance_category: { primary, detailed: `${primary}_OTHER` }
});

let banks;
let app;
before(async () => {
  banks = await startFakeBanks();
  const harbor = await banks.addInstitution({
    institution_id: 'ins_harbor',
    institution_name: 'Harbor Credit Union',
    accounts: [{ account_id: 'harbor-chk', name: 'Everyday Checking', balances: { available: 2400, current: 2400 } }],
    transactions: [
      spend('groceries', 64.2, 'Corner Grocer', 'FOOD_AND_DRINK'),
      spend('transit', 35, 'City Transit', 'TRANSPORTATION'),
      spend('cinema', 18.75, 'Bijou Cinema', 'ENTERTAINMENT'),
      spend('books', 9.5, 'Paper Lantern', 'GENERAL_MERCHANDISE')
    ]
  });
  await seedStore({ banks, items: [harbor], days: lastDays(1, new Date(NOW).toISOString()) });
  app = await startApp({ name: 'popover-first-click', args: banks.appArgs() });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

// The paths the app's WebDriver windows show, one per view.
async function windowPaths() {
  const paths = [];
  for (const handle of await app.driver.windowHandles()) {
    await app.driver.switchToWindow(handle);
    paths.push(await app.driver.execute('return location.href;'));
  }
  return paths;
}

describe('the first tray click', () => {
  it('loads the popover page only then and draws the figures of the widget file', async () => {
    const main = await app.window('main');
    await main.waitFor('nav[aria-label="Main navigation"]');
    // Until the unlock's refresh has written it, the file is absent (or, mid-write, no JSON yet).
    let week;
    await eventually(() => {
      week = JSON.parse(readFileSync(widgetFile, 'utf8'));
      return { net_cash_flow: week.net_cash_flow, top: week.top_categories.map((c) => c.category).slice(0, 3) };
    }, { net_cash_flow: -127.45, top: ['Food & Drink', 'Transportation', 'Entertainment'] }, 'the widget file of the unlock');

    // Both views exist; only the main one holds a page of the app.
    const before = await eventually(windowPaths,
      (hrefs) => hrefs.length === 2 && hrefs.filter((href) => href.startsWith('tavolen-app://')).length === 1,
      'two views, one with a page of the app');
    // The popover's view, until the first click: no page of its own.
    assert.ok(!before.some((href) => href.endsWith('/popover')), JSON.stringify(before));

    await app.clickTrayIcon();
    const pop = await app.window('popover');
    await pop.waitForText('-$127.45');
    // Its line breaks are drawn as spaces; the page text folds runs of white space.
    const text = await eventually(() => pop.pageText(), (t) =>
      folded(t).includes(folded(week.notification_text)) &&
      /top spending/i.test(t) && // drawn in capitals
      t.includes('Food & Drink') && t.includes('$64.20') &&
      t.includes('Transportation') && t.includes('$35.00') &&
      t.includes('Entertainment') && t.includes('$18.75') &&
      t.includes('Open Dashboard'), 'the week of the widget file in the popover');
    // Drawn with the top three: no fourth category.
    assert.ok(!text.includes('$9.50'), text);
    await pop.expectEval('return document.querySelector(".dot").getAttribute("aria-label")', `Status: ${week.status}`,
      'the status dot');
    await pop.screenshot('first-click');
  });
});
