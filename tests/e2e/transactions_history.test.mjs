// The transaction list, one transaction's detail and the weekly history in
// the real windows, on a store synced from the fake banks: two institutions,
// five weeks of spending, and one sync a week (each leaving that week's
// stored summary) before the app starts on the last of those days.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitUntil } from './lib/app.mjs';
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
    await waitUntil(async () => (await main.path()) === '/transactions', 'the transactions page');
    await loadedList(main);
    const labels = await rowLabels(main);
    assert.equal(labels.length, 10, labels.join(' | '));
    assert.equal(labels[0], MARKUP);
    assert.equal(await main.eval('return document.querySelectorAll("main img, main b").length;'), 0);
    assert.equal(await main.text('.totals'), '10 transactions · $707.07 out · $3,600.00 in');
    const headers = await dayHeaders(main);
    assert.equal(headers.length, 10, headers.join(' | '));
    assert.match(headers.at(-1), /^Tue, Feb 11$/i);
    await main.screenshot('transactions');
  });

  it('filters by account and by dates, then searches', async () => {
    const main = await app.window('main');
    await chooseAccount(main, 'Summit Bank');
    await waitUntil(async () => (await rowLabels(main)).join() === 'Gadget Hub,StreamFlix', 'the card\'s two transactions');
    assert.equal(await main.text('.totals'), '2 transactions · $105.98 out');
    await main.screenshot('transactions-one-account');

    await chooseAccount(main, 'All accounts');
    await waitUntil(async () => (await rowLabels(main)).length === 10, 'every account again');
    await setDate(main, 'Start date', '2025-02-18');
    await setDate(main, 'End date', '2025-03-04');
    await waitUntil(
      async () => (await rowLabels(main)).join() === 'Hardware Barn,Corner Grocer,Acme Payroll,Skyline Air',
      'the transactions of 18 February to 4 March'
    );
    await main.screenshot('transactions-dates');

    await main.type('input[type="search"]', 'grocer');
    await waitUntil(async () => (await rowLabels(main)).join() === 'Corner Grocer', 'the search within the dates');
    await main.screenshot('transactions-search');
    await main.type('input[type="search"]', 'nothing like this');
    await main.waitForText('No transactions match your filters.');
    await main.clickButton('Clear filters');
    await waitUntil(async () => (await rowLabels(main)).length === 10, 'the cleared list');
  });

  it('opens a transaction and goes back to a fresh list', async () => {
    const main = await app.window('main');
    await main.type('input[type="search"]', 'skyline');
    await waitUntil(async () => (await rowLabels(main)).join() === 'Skyline Air', 'the one flight');
    await main.click('.row');
    await main.waitForText('Transaction Detail');
    const path = await main.path();
    assert.match(path, /^\/transactions\/[0-9a-f-]{36}$/);
    await main.waitFor('article.card');
    const rows = await main.eval('return [...document.querySelectorAll("article.card dt, article.card dd")].map((e) => e.textContent);');
    assert.equal(rows.length, 8, rows.join(' | '));
    assert.deepEqual(rows.filter((_, i) => i !== 5),
      ['Date', 'Feb 18', 'Category', 'Travel', 'Account', 'Description', 'SKYLINE AIR']);
    assert.match(rows[5], /^[0-9a-f-]{36}$/);
    assert.equal(await main.text('article.card .label'), 'Skyline Air');
    assert.equal(await main.text('article.card .amount'), '$310.00');
    await main.screenshot('transaction-detail');

    await main.click('button[aria-label="Back to transactions"]');
    await waitUntil(async () => (await main.path()) === '/transactions', 'the list again');
    await loadedList(main);
    assert.equal(await main.eval('return document.querySelector(\'input[type="search"]\').value;'), '');
    assert.equal((await rowLabels(main)).length, 10);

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
    await waitUntil(async () => (await main.path()) === '/transactions', 'the list after the not-found face');
  });
});

describe('history in the real window', () => {
  it('shows the stored weeks with their chart, by month', async () => {
    const main = await app.window('main');
    const stored = await main.invoke('get_summary_history');
    assert.equal(stored.ok, true, JSON.stringify(stored));
    const weeks = stored.value;
    assert.deepEqual(weeks.map((w) => w.period_start),
      ['2025-03-10', '2025-03-03', '2025-02-24', '2025-02-17', '2025-02-10']);

    await main.clickLink('History');
    await main.waitFor('.month-header');
    assert.deepEqual(await main.eval('return [...document.querySelectorAll(".month-header")].map((e) => e.textContent);'),
      ['March 2025', 'February 2025']);
    assert.equal(await main.eval('return document.querySelectorAll("section.card").length;'), 5);
    assert.equal(await main.eval('return document.querySelectorAll(".chart rect").length;'), 5);
    assert.equal(await main.text('.chart .caption'), 'Net cash flow — last 5 weeks');
    // The two weeks with a payday kept money (accent); the other three lost some (error colour).
    const fills = await main.eval('return [...document.querySelectorAll(".chart rect")].map((r) => getComputedStyle(r).fill);');
    assert.deepEqual(fills.map((f) => f === 'rgb(45, 91, 255)'), [false, true, false, true, false]);
    await main.screenshot('history');

    await main.click('section.card .header h3 button');
    await main.waitFor('section.card.expanded .card-section');
    const dollars = (n) => `$${Math.abs(n).toFixed(2)}`; // the figures here stay under $1,000
    assert.deepEqual(
      await main.eval('return [...document.querySelectorAll("section.card.expanded .card-rows dd")].map((e) => e.textContent);'),
      [dollars(weeks[0].total_inflow), dollars(weeks[0].total_outflow)]
    );
    await main.screenshot('history-week-open');
  });
});
