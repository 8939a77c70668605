// The dashboard's figures after syncing an item shaped as Plaid's published
// examples: a checking account (110 current, 100 available), a 401k without
// an available figure, a student loan and a credit card that report what is
// owed as a positive current balance, and two recurring bills, ConEd monthly
// and Costco's membership yearly, whose predicted dates are long past.
import { after, before, describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, eventually, startApp } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { seedStore } from './lib/seed.mjs';

const balances = (current, available) => ({
  current, available, iso_currency_code: 'USD', limit: null, unofficial_currency_code: null
});
const ACCOUNTS = [
  { account_id: 'ex-checking', name: 'Plaid Checking', type: 'depository', subtype: 'checking', mask: '0000', balances: balances(110, 100) },
  { account_id: 'ex-401k', name: 'Plaid 401k', type: 'investment', subtype: '401k', mask: '6666', balances: balances(23631.9805, null) },
  { account_id: 'ex-student', name: 'Plaid Student Loan', type: 'loan', subtype: 'student', mask: '7777', balances: balances(65262, null) },
  { account_id: 'ex-card', name: 'Plaid Credit Card', type: 'credit', subtype: 'credit card', mask: '3333', balances: balances(410, null) }
];
const money = (amount) => ({ amount, iso_currency_code: 'USD', unofficial_currency_code: null });
const stream = (stream_id, merchant_name, description, amount, frequency, first_date, last_date, predicted_next_date) => ({
  stream_id, account_id: 'ex-checking', merchant_name, description, frequency, first_date, last_date, predicted_next_date,
  average_amount: money(amount), last_amount: money(amount), is_active: true, status: 'MATURE',
  personal_finance_category: { primary: 'RENT_AND_UTILITIES', detailed: 'RENT_AND_UTILITIES_GAS_AND_ELECTRICITY' }
});
const STREAMS = [
  stream('ex-coned', 'ConEd', 'ConEd Bill Payment', 85, 'MONTHLY', '2022-02-04', '2022-05-02', '2022-06-02'),
  stream('ex-costco', 'Costco', 'Costco Annual Membership', 120, 'ANNUALLY', '2022-01-23', '2023-01-22', '2024-01-22')
];
// 110 + 23,631.9805 − 65,262 − 410
const NET_WORTH = '-$41,930.02';

let banks;
let app;
before(async () => {
  banks = await startFakeBanks();
  const item = await banks.addInstitution({
    institution_id: 'ins_example', institution_name: 'First Platypus Bank', accounts: ACCOUNTS, outflow_streams: STREAMS
  });
  await seedStore({ banks, items: [item], days: [new Date().toISOString()] });
  app = await startApp({ name: 'dashboard-figures', args: banks.appArgs() });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

// `pick` of a command's value, or the whole answer when it failed, for the failure to show.
const answer = async (win, cmd, pick) => {
  const reply = await win.invoke(cmd);
  return reply.ok ? pick(reply.value) : reply;
};
const readWidget = () => JSON.parse(readFileSync(join(dataDir, 'widget_snapshot.json'), 'utf8'));

describe("the dashboard of Plaid's example item", () => {
  it('shows what is owned less what is owed and the subscriptions per month', async () => {
    const main = await app.window('main');
    await main.waitForText('2 active');
    await main.expectShown([
      NET_WORTH,
      '$95.00/mo', // 85 a month and 120 a year
      // Neither bill's predicted date is within a period of today: nothing is due this month.
      '~$100.00', 'remaining after upcoming bills'
    ], 'the figures on the dashboard');
    await main.screenshot('dashboard-figures');

    await eventually(() => answer(main, 'get_forecast', (f) => f.total_upcoming), 0, 'the forecast\'s upcoming total');
    await eventually(() => answer(main, 'get_weekly_summary', (s) => s.total_monthly_subscriptions), 95,
      'the weekly summary\'s monthly subscriptions');
    // The popover's figures come from the widget file, which carries the same total.
    await eventually(() => readWidget().total_monthly_subscriptions, 95, 'the widget file\'s monthly subscriptions');
  });

  it("lists each stream at its own amount and the weekly summary's monthly figure", async () => {
    const main = await app.window('main');
    await main.click('button[aria-label="Subscriptions — expand"]');
    await main.waitForText('Costco');
    await main.expectEval(`return [...document.querySelectorAll('section.card li')]
        .map((li) => li.textContent.replace(/\\s+/g, ' ').trim()).filter((t) => /ConEd|Costco/.test(t));`,
      ['Costco $120.00 Next: Jan 22', 'ConEd $85.00 Next: Jun 2'], 'the streams\' rows');
    await main.click('button[aria-label="Weekly Summary — expand"]');
    await main.waitForText('Monthly subscriptions');
    await main.expectEval(`return [...document.querySelectorAll('section.card dt')]
        .find((dt) => dt.textContent.trim() === 'Monthly subscriptions')?.nextElementSibling?.textContent.trim();`,
      '$95.00/mo', 'the weekly summary\'s monthly subscriptions');
    await main.screenshot('dashboard-figures-expanded');
  });

  it('the accounts page totals the same net worth', async () => {
    const main = await app.window('main');
    await main.expectText('button.figure', NET_WORTH);
    await main.click('button.figure');
    await main.waitForText('Net worth · Updated');
    await main.expectPath('/accounts');
    await main.expectText('.summary .total', NET_WORTH);
    await main.screenshot('accounts-figures');
  });
});
