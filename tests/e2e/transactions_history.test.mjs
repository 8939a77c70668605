// The transaction list, one transaction's detail and the weekly history in
// the real windows, on a store synced from the fake banks: two institutions,
// five weeks of spending, and one sync a week (each leaving that week's
// stored summary) before the app starts on the last of those days.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { withoutViewTransitions } from './lib/pages.mjs';
import { seedStore } from './lib/seed.mjs';

const TODAY = '2025-03-12T15:00:00Z'; // a Wednesday
// One sync a week, on Wednesdays, oldest first: five stored weeks.
const WEEKLY_SYNCS = ['2025-02-12', '2025-02-19', '2025-02-26', '2025-03-05', '2025-03-12'].map((d) => `${d}T15:00:00Z`);

const MARKUP = '<img src=x onerror="document.title=1">Corner <b>Grocer</b>';
const tx = (transaction_id, account_id, amount, date, merchant_name, primary) => ({
  transaction_id, account_id, amount, date, name: merchant_name.toUpperCase(), merchant_name,
  personal_finance_category: { primary, detailed: `${primary}_OTHER` }
});

const HARBOR_TRANSACTIONS = [
  tx('h1', 'harbor-chk', 64.2, '2025-03-12', MARKUP, 'FOOD_AND_DRINK'),
  tx('h2', 'harbor-chk', 35, '2025-03-11', 'City Transit', 'TRANSPORTATION'),
  tx('h3', 'harbor-chk', -1800, '2025-03-07', 'Acme Payroll', 'INCOME'),
  tx('h4', 'harbor-chk', 120.5, '2025-03-04', 'Hardware Barn', 'HOME_IMPROVEMENT'),
  tx('h5', 'harbor-chk', 48.99, '2025-02-27', 'Corner Grocer', 'FOOD_AND_DRINK'),
  tx('h6', 'harbor-chk', -1800, '2025-02-21', 'Acme Payroll', 'INCOME'),
  tx('h7', 'harbor-chk', 310, '2025-02-18', 'Skyline Air', 'TRAVEL'),
  tx('h8', 'harbor-chk', 22.4, '2025-02-11', 'Corner Grocer', 'FOOD_AND_DRINK')
];
const SUMMIT_TRANSACTIONS = [
  tx('s1', 'summit-card', 89.99, '2025-03-10', 'Gadget Hub', 'GENERAL_MERCHANDISE'),
  tx('s2', 'summit-card', 15.99, '2025-02-14', 'StreamFlix', 'ENTERTAINMENT')
];

let banks;
let app;
before(async () => {
  banks = await startFakeBanks();
  const harbor = await banks.addInstitution({
    institution_id: 'ins_harbor',
    institution_name: 'Harbor Credit Union',
    accounts: [
      { account_id: 'harbor-chk', name: 'Everyday Checking', mask: '1234', balances: { available: 2450.75, current: 2450.75 } }
    ],
    transactions: HARBOR_TRANSACTIONS
  });
  const summit = await banks.addInstitution({
    institution_id: 'ins_summit',
    institution_name: 'Summit Bank',
    accounts: [
      { account_id: 'summit-card', name: 'Summit Rewards Card', type: 'credit', subtype: 'credit card', mask: '9876',
        balances: { available: 4000, current: 105.98 } }
    ],
    transactions: SUMMIT_TRANSACTIONS
  });
  await seedStore({ banks, items: [harbor, summit], days: WEEKLY_SYNCS });
  app = await startApp({ name: 'transactions-history', args: [...banks.appArgs(), `--clock-start=${TODAY}`] });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

const rowLabels = (win) =>
  win.eval('return [...document.querySelectorAll(".row .label")].map((e) => e.textContent);');
const rowCount = async (win) => (await rowLabels(win)).length;
const dayHeaders = (win) =>
  win.eval('return [...document.querySelectorAll(".day-header")].map((e) => e.textContent);');
const loadedList = (win) =>
  waitUntil(
    () => win.eval('return !document.querySelector("[aria-label=\\"Loading transactions\\"]") && !!document.querySelector(".row, .message");'),
    'the transaction list to load'
  );

// A date field as the user leaves it: the value set, then the field's input event.
const setDate = (win, label, value) =>
  win.eval(
    `const field = document.querySelector('input[aria-label="' + arguments[0] + '"]');
     field.value = arguments[1];
     field.dispatchEvent(new Event('input', { bubbles: true }));
     return field.value;`,
    label,
    value
  );

async function chooseAccount(win, institution) {
  const driver = await win.focus();
  const option = await waitUntil(async () => {
    const [id] = await driver.findElements('xpath', `//select[@aria-label='Account']/option[starts-with(normalize-space(.), '${institution}')]`);
    return id ?? null;
  }, `the ${institution} option`);
  await driver.click(option);
}

describe('transactions in the real window', () => {
  it('lists the synced transactions by day, newest first, with their totals', async () => {
    const main = await app.window('main');
    await main.waitFor('.sidebar nav');
    await withoutViewTransitions(main);
    await main.clickLink('Transactions');
    await main.expectPath('/transactions');
    await loadedList(main);
    await eventually(() => rowLabels(main), (labels) => labels.length === 10 && labels[0] === MARKUP,
      'ten rows, the newest the one whose name is markup');
    // Its name drawn as text: the markup made no element.
    assert.equal(await main.eval('return document.querySelectorAll("main img, main b").length;'), 0);
    await main.expectText('.totals', '10 transactions · $707.07 out · $3,600.00 in');
    await eventually(() => dayHeaders(main), (headers) => headers.length === 10 && /^Tue, Feb 11$/i.test(headers.at(-1)),
      'ten days, the oldest Tuesday 11 February');
    await main.screenshot('transactions');
  });

  it('filters by account and by dates, then searches', async () => {
    const main = await app.window('main');
    await chooseAccount(main, 'Summit Bank');
    await eventually(() => rowLabels(main), ['Gadget Hub', 'StreamFlix'], 'the card\'s two transactions');
    await main.expectText('.totals', '2 transactions · $105.98 out');
    await main.screenshot('transactions-one-account');

    await chooseAccount(main, 'All accounts');
    await eventually(() => rowCount(main), 10, 'the rows of every account again');
    await setDate(main, 'Start date', '2025-02-18');
    await setDate(main, 'End date', '2025-03-04');
    await eventually(() => rowLabels(main), ['Hardware Barn', 'Corner Grocer', 'Acme Payroll', 'Skyline Air'],
      'the transactions of 18 February to 4 March');
    await main.screenshot('transactions-dates');

    await main.type('input[type="search"]', 'grocer');
    await eventually(() => rowLabels(main), ['Corner Grocer'], 'the search within the dates');
    await main.screenshot('transactions-search');
    await main.type('input[type="search"]', 'nothing like this');
    await main.waitForText('No transactions match your filters.');
    await main.clickButton('Clear filters');
    await eventually(() => rowCount(main), 10, 'the rows of the cleared list');
  });

  it('opens a transaction and goes back to a fresh list', async () => {
    const main = await app.window('main');
    await main.type('input[type="search"]', 'skyline');
    await eventually(() => rowLabels(main), ['Skyline Air'], 'the one flight');
    await main.click('.row');
    await main.waitForText('Transaction Detail');
    await eventually(() => main.path(), (path) => /^\/transactions\/[0-9a-f-]{36}$/.test(path), 'the route of one transaction');
    await main.waitFor('article.card');
    // The account's line reads the account's id, which the store chose: any id will do.
    const ID = '<an id>';
    await eventually(async () => {
      const rows = await main.eval('return [...document.querySelectorAll("article.card dt, article.card dd")].map((e) => e.textContent);');
      return rows.map((row, i) => (i === 5 && /^[0-9a-f-]{36}$/.test(row) ? ID : row));
    }, ['Date', 'Feb 18', 'Category', 'Travel', 'Account', ID, 'Description', 'SKYLINE AIR'], 'the lines of the detail');
    await main.expectText('article.card .label', 'Skyline Air');
    await main.expectText('article.card .amount', '$310.00');
    await main.screenshot('transaction-detail');

    await main.click('button[aria-label="Back to transactions"]');
    await main.expectPath('/transactions');
    await loadedList(main);
    await main.expectEval('return document.querySelector(\'input[type="search"]\').value;', '', 'the search field');
    await eventually(() => rowCount(main), 10, 'the rows of the fresh list');

    // An id that names no transaction: the not-found face.
    await main.eval('location.assign("/transactions/no-such-id"); return 1;');
    await waitUntil(
      () => main.eval('return location.pathname === "/transactions/no-such-id" && document.readyState === "complete";'),
      'the detail page of an unknown id to load'
    );
    await main.invoke('show_main_window'); // a loaded page starts at its window's first focus
    await withoutViewTransitions(main);
    await main.waitForText('Transaction not found');
    await main.waitForText('This transaction may have been removed during a sync.');
    await main.screenshot('transaction-not-found');
    await main.clickButton('← Back to Transactions');
    await main.expectPath('/transactions');
  });
});

describe('history in the real window', () => {
  it('shows the stored weeks with their chart, by month', async () => {
    const main = await app.window('main');
    let weeks;
    await eventually(async () => {
      const stored = await main.invoke('get_summary_history');
      if (!stored.ok) return stored;
      weeks = stored.value;
      return weeks.map((w) => w.period_start);
    }, ['2025-03-10', '2025-03-03', '2025-02-24', '2025-02-17', '2025-02-10'], 'the stored weeks');

    await main.clickLink('History');
    await main.waitFor('.month-header');
    await main.expectEval('return [...document.querySelectorAll(".month-header")].map((e) => e.textContent);',
      ['March 2025', 'February 2025'], 'the months');
    await main.expectEval('return document.querySelectorAll("section.card").length;', 5, 'the weeks shown');
    await main.expectEval('return document.querySelectorAll(".chart rect").length;', 5, 'the chart\'s bars');
    await main.expectText('.chart .caption', 'Net cash flow — last 5 weeks');
    // The two weeks with a payday kept money (accent); the other three lost some (error colour).
    await eventually(async () => {
      const fills = await main.eval('return [...document.querySelectorAll(".chart rect")].map((r) => getComputedStyle(r).fill);');
      return fills.map((f) => f === 'rgb(45, 91, 255)');
    }, [false, true, false, true, false], 'which bars are in the accent colour');
    await main.screenshot('history');

    await main.click('section.card .header h3 button');
    await main.waitFor('section.card.expanded .card-section');
    const dollars = (n) => `$${Math.abs(n).toFixed(2)}`; // the figures here stay under $1,000
    await main.expectEval('return [...document.querySelectorAll("section.card.expanded .card-rows dd")].map((e) => e.textContent);',
      [dollars(weeks[0].total_inflow), dollars(weeks[0].total_outflow)], 'the figures of the newest week');
    await main.screenshot('history-week-open');
  });
});
