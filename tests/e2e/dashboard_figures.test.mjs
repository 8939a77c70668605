// The dashboard's figures after syncing an item shaped as Plaid's published
// examples: a checking account (110 current, 100 available), a 401k without
// an available figure, a student loan and a credit card that report what is
// owed as a positive current balance, and two recurring bills, ConEd monthly
// and Costco's membership yearly, whose predicted dates are long past.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, startApp } from './lib/app.mjs';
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

describe("the dashboard of Plaid's example item", () => {
  it('shows what is owned less what is owed and the subscriptions per month', async () => {
    const main = await app.window('main');
    await main.waitForText('2 active');
    const text = await main.pageText();
    assert.ok(text.includes(NET_WORTH), text);
    assert.ok(text.includes('$95.00/mo'), text); // 85 a month and 120 a year
    // Neither bill's predicted date is within a period of today: nothing is due this month.
    assert.ok(text.includes('~$100.00') && text.includes('remaining after upcoming bills'), text);
    await main.screenshot('dashboard-figures');

    const forecast = await main.invoke('get_forecast');
    assert.equal(forecast.value.total_upcoming, 0);
    const summary = await main.invoke('get_weekly_summary');
    assert.equal(summary.value.total_monthly_subscriptions, 95);
    // The popover's figures come from the widget file, which carries the same total.
    const widget = JSON.parse(readFileSync(join(dataDir, 'widget_snapshot.json'), 'utf8'));
    assert.equal(widget.total_monthly_subscriptions, 95);
  });

  it("lists each stream at its own amount and the weekly summary's monthly figure", async () => {
    const main = await app.window('main');
    await main.click('button[aria-label="Subscriptions — expand"]');
    await main.waitForText('Costco');
    const rows = await main.eval(`return [...document.querySelectorAll('section.card li')]
        .map((li) => li.textContent.replace(/\\s+/g, ' ').trim()).filter((t) => /ConEd|Costco/.test(t));`);
    assert.deepEqual(rows, ['Costco $120.00 Next: Jan 22', 'ConEd $85.00 Next: Jun 2']);
    await main.click('button[aria-label="Weekly Summary — expand"]');
    await main.waitForText('Monthly subscriptions');
    const monthly = await main.eval(`return [...document.querySelectorAll('section.card dt')]
        .find((dt) => dt.textContent.trim() === 'Monthly subscriptions')?.nextElementSibling?.textContent.trim();`);
    assert.equal(monthly, '$95.00/mo');
    await main.screenshot('dashboard-figures-expanded');
  });

  it('the accounts page totals the same net worth', async () => {
    const main = await app.window('main');
    assert.equal(await main.text('button.figure'), NET_WORTH);
    await main.click('button.figure');
    await main.waitForText('Net worth · Updated');
    assert.equal(await main.path(), '/accounts');
    assert.equal(await main.text('.summary .total'), NET_WORTH);
    await main.screenshot('accounts-figures');
  });
});
