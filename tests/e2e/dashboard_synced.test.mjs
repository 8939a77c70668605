// The dashboard of a store synced from the fake banks: two institutions,
// recurring streams, a week that spends well over the one before (heads-up)
// and a balance snapshot for each of the last 30 days, built by the app's own
// commands (lib/seed.mjs) before the app starts. The days are the real last
// 30, so that the pages' own clock (month names, "Synced … ago") agrees with
// the store's. Then "Sync now" with one institution needing a new login, and
// the tray's popover with the figures the sync wrote to the widget file.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, eventually, startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { lastDays, seedStore } from './lib/seed.mjs';

const DAY_MS = 24 * 60 * 60 * 1000;
const NOW = Date.now();
const DAYS = lastDays(30, new Date(NOW).toISOString());
const isoDate = (ms) => new Date(ms).toISOString().slice(0, 10);
// The summary's week runs Monday to Sunday (UTC here); both Mondays are never after today.
const MONDAY = NOW - ((new Date(NOW).getUTCDay() + 6) % 7) * DAY_MS;
const THIS_MONDAY = isoDate(MONDAY);
const LAST_MONDAY = isoDate(MONDAY - 7 * DAY_MS);
const IN_TWO_DAYS = isoDate(NOW + 2 * DAY_MS); // inside the bills' window of the next 7 days
const IN_THREE_DAYS = isoDate(NOW + 3 * DAY_MS);
const NEXT_MONTH = isoDate(NOW + 24 * DAY_MS);

// Names a user's bank data may carry: markup, quotes, emoji, right-to-left text, 500 characters.
const MARKUP_MERCHANT = '<img src=x onerror="document.title=\'pwned\'"> Joe\'s "Diner" 🍔';
const RTL_MERCHANT = 'مكتبة المدينة';
const LONG_MERCHANT = `Subscription ${'x'.repeat(487)}`;
const SUMMIT_NAME = 'Summit <b>Bank</b> & "Trust"';

const money = (amount) => ({ available: amount, current: amount });
// Day 0 is 29 days ago; the total rises by $30 a day.
const harborAccounts = (day) => [
  { account_id: 'harbor-chk', name: 'Everyday Checking', balances: money(2000 + 25 * day) },
  { account_id: 'harbor-sav', name: 'Rainy Day Savings', subtype: 'savings', balances: money(9000 + 10 * day) }
];
const summitAccounts = (day) => [{ account_id: 'summit-chk', name: 'Summit Checking', balances: money(1500 - 5 * day) }];
const category = (primary) => ({ primary, detailed: `${primary}_OTHER` });
const spend = (transaction_id, amount, date, merchant, primary) => ({
  transaction_id, account_id: 'harbor-chk', amount, date, name: merchant, merchant_name: merchant,
  personal_finance_category: category(primary)
});
const stream = (stream_id, merchant_name, amount, predicted_next_date, description = merchant_name) => ({
  stream_id, account_id: 'harbor-chk', merchant_name, description,
  average_amount: { amount, iso_currency_code: 'USD' }, last_date: '2025-02-14', predicted_next_date
});
// Some banks send an empty merchant name: the stream is named by its description, the bill "Unknown".
const GYM_DESCRIPTION = 'HARBOR GYM MONTHLY';

let banks;
let app;
let summit;
before(async () => {
  banks = await startFakeBanks();
  const harbor = await banks.addInstitution({
    institution_id: 'ins_harbor',
    institution_name: 'Harbor Credit Union',
    accounts: harborAccounts(0),
    transactions: [
      spend('last-week', 30, LAST_MONDAY, 'Corner Grocer', 'FOOD_AND_DRINK'),
      spend('groceries', 64.2, THIS_MONDAY, 'Corner Grocer', 'FOOD_AND_DRINK'),
      spend('transit', 35, THIS_MONDAY, 'City Transit', 'TRANSPORTATION'),
      spend('diner', 12.5, THIS_MONDAY, MARKUP_MERCHANT, 'FOOD_AND_DRINK')
    ],
    outflow_streams: [
      stream('s-flix', 'StreamFlix', 15.99, IN_TWO_DAYS),
      stream('s-books', RTL_MERCHANT, 9.5, NEXT_MONTH),
      stream('s-long', LONG_MERCHANT, 4.25, NEXT_MONTH),
      stream('s-gym', '', 20, IN_THREE_DAYS, GYM_DESCRIPTION)
    ]
  });
  summit = await banks.addInstitution({
    institution_id: 'ins_summit',
    institution_name: SUMMIT_NAME,
    accounts: summitAccounts(0)
  });
  await seedStore({
    banks,
    items: [harbor, summit],
    days: DAYS,
    beforeSync: async (_, day) => {
      await banks.changeItem(harbor.item_id, { accounts: harborAccounts(day) });
      await banks.changeItem(summit.item_id, { accounts: summitAccounts(day) });
    }
  });
  app = await startApp({ name: 'dashboard-synced', args: banks.appArgs() });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

const cardTitles = (win) => win.eval('return [...document.querySelectorAll("section.card h3")].map((e) => e.textContent);');
const readWidget = () => JSON.parse(readFileSync(join(dataDir, 'widget_snapshot.json'), 'utf8'));
// A card that opens or closes moves the ones below it, and its layout is only
// final once every card's animations have ended.
const settled = (win) => waitUntil(async () => win.eval(`return [...document.querySelectorAll('section.card')]
    .every((c) => c.getAnimations({ subtree: true }).every((a) => a.playState !== 'running'));`),
  'the cards to settle', 10000);

describe('dashboard of a synced store', () => {
  it('shows the cards in their order with the synced figures', async () => {
    const main = await app.window('main');
    await main.waitFor('svg.sparkline');
    await main.waitForText('4 active');

    // Heads-up: $111.70 out this week against $30 the week before.
    await main.expectShown(['-$111.70'], 'the week\'s net on the dashboard');
    await main.expectEval('return document.querySelector("section.card .dot").style.getPropertyValue("--status");', 'var(--warn)',
      'the weekly summary\'s status');

    // Net worth: today's snapshot and the rise over the 30 snapshots.
    await main.expectShown(['$13,370.00', '+$870.00 over 30 days'], 'the net worth on the dashboard');
    await eventually(async () => {
      const history = await main.invoke('get_networth_history', { days: 30 });
      return history.ok ? history.value.length : history;
    }, 30, 'the snapshots stored');
    await eventually(async () => {
      const line = await main.eval('return document.querySelector("svg.sparkline path.line").getAttribute("d");');
      const points = line.replace(/^M /, '').split(' L ');
      return { points: points.length, first: points[0], last: points.at(-1) };
    }, {
      points: 30,
      first: '0,50', // the lowest balance, 29 days ago
      last: '100,6' // the highest, today
    }, 'the sparkline');

    // Spending of the week, subscriptions and the bills of the next days.
    await main.expectShown([
      'Food & Drink', 'Transportation',
      '4 active',
      '$49.74', // 15.99 + 9.50 + 4.25 + 20 a month
      '2 bills', '$35.99', // StreamFlix in two days, the gym in three
      'remaining after upcoming bills'
    ], 'the spending, subscriptions and bills on the dashboard');
    // No alert has fired: the six other cards, in their order.
    await eventually(() => cardTitles(main), ['Weekly Summary', 'Net Worth', 'Spending', 'Subscriptions', 'Upcoming Bills', 'After bills'],
      'the cards');
    await main.screenshot('dashboard-synced');
  });

  it('names a bill whose merchant name is empty "Unknown" and its stream by the description', async () => {
    const main = await app.window('main');
    // Click the next card once the one before has stopped moving the others.
    await main.click('button[aria-label="Subscriptions — expand"]');
    await main.waitForText(GYM_DESCRIPTION);
    await settled(main);
    await main.screenshot('subscriptions-described');
    await main.click('button[aria-label="Subscriptions — collapse"]');
    await settled(main);
    await main.click('button[aria-label="Upcoming Bills — expand"]');
    await main.waitForText('Unknown');
    await settled(main);
    const billsCard = `[...document.querySelectorAll('section.card')]
        .find((c) => c.querySelector('h3').textContent === 'Upcoming Bills')`;
    await main.expectEval(`return [...${billsCard}.querySelectorAll('li .card-name')].map((e) => e.firstChild.textContent.trim());`,
      ['StreamFlix', 'Unknown'], 'the names of the upcoming bills');
    await main.eval(`${billsCard}.scrollIntoView({ block: 'center' }); return 1;`);
    await main.screenshot('upcoming-bills-expanded');
    await main.eval('window.scrollTo(0, 0); return 1;');
    await main.click('button[aria-label="Upcoming Bills — collapse"]');
    await settled(main);
  });

  it('keeps names with markup, right-to-left text and 500 characters as text inside their cards', async () => {
    const main = await app.window('main');
    await main.click('button[aria-label="Subscriptions — expand"]');
    await main.waitForText(RTL_MERCHANT);
    await main.expectShown(['StreamFlix'], 'the subscriptions on the card');
    await main.expectShown([LONG_MERCHANT], 'the long name, whole, on the card');
    // The names are drawn and the card is open: no markup of theirs ran or
    // became an element, and the layout is final for the widths.
    await settled(main);
    assert.equal(await main.eval('return document.title'), 'Tavolen');
    assert.equal(await main.eval('return document.querySelectorAll("section.card img").length'), 0);
    // No card grows wider than the feed.
    const overflow = await main.eval(`return [...document.querySelectorAll('section.card')]
        .filter((c) => c.scrollWidth > c.clientWidth + 1 || c.getBoundingClientRect().right > innerWidth)
        .map((c) => c.textContent.slice(0, 40));`);
    assert.deepEqual(overflow, []);
    await main.eval(`[...document.querySelectorAll('section.card li')].find((li) => li.textContent.includes('xxxxx'))
        .scrollIntoView({ block: 'center' }); return 1;`);
    await main.screenshot('subscriptions-expanded');
  });

  it('"Sync now" with an institution that needs a new login shows its banner', async () => {
    const main = await app.window('main');
    await banks.requireLogin(summit.item_id);
    await main.click('button.menu-button');
    await main.clickButton('Sync now');
    await main.expectText('.banner .banner-text', `${SUMMIT_NAME}: connection broken — go to Settings to re-authenticate`);
    // The name drawn as text, its markup no element.
    assert.equal(await main.eval('return document.querySelectorAll(".banner b").length'), 0);
    await waitUntil(async () => !(await main.pageText()).includes('Syncing…'), 'the sync to end');
    await main.screenshot('sync-login-required');
    await eventually(async () => (await banks.plaidState()).items.find((i) => i.item_id === summit.item_id)?.error_code,
      'ITEM_LOGIN_REQUIRED', 'the item\'s error at the bank');
  });

  it('the tray popover shows the figures the sync wrote to the widget file', async () => {
    let widget;
    await eventually(() => {
      widget = readWidget(); // whole, for the figures the popover shows below
      return { status: widget.status, net_cash_flow: widget.net_cash_flow };
    }, { status: 'heads_up', net_cash_flow: -111.7 }, 'the widget file');
    await app.clickTrayIcon();
    const pop = await app.window('popover');
    await pop.waitForText('-$111.70');
    await pop.expectShown([widget.notification_text.replace(/\n/g, ' ')], 'the notification text on the popover');
    await pop.expectEval('return document.querySelector(".dot").getAttribute("aria-label")', 'Status: heads_up', 'the popover\'s status');
    await pop.expectShown(widget.top_categories.slice(0, 3).map((c) => c.category),
      'the top categories on the popover');
    await pop.screenshot('popover-synced');
  });
});
