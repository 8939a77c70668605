// The dashboard of a store synced from the fake banks: two institutions,
// recurring streams, a week of spending and a balance snapshot for each of
// the last 30 days, built by the app's own commands (lib/seed.mjs) before
// the app starts on the last of those days.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { lastDays, seedStore } from './lib/seed.mjs';

const TODAY = '2025-03-12T15:00:00Z'; // a Wednesday
const DAYS = lastDays(30, TODAY);

const harborAccounts = (day) => [
  { account_id: 'harbor-chk', name: 'Everyday Checking', balances: { available: 2000 + 25 * day, current: 2000 + 25 * day } },
  { account_id: 'harbor-sav', name: 'Rainy Day Savings', subtype: 'savings', balances: { available: 9000 + 10 * day, current: 9000 + 10 * day } }
];
const summitAccounts = (day) => [
  { account_id: 'summit-chk', name: 'Summit Checking', balances: { available: 1500 - 5 * day, current: 1500 - 5 * day } }
];

let banks;
let app;
before(async () => {
  banks = await startFakeBanks();
  const harbor = await banks.addInstitution({
    institution_id: 'ins_harbor',
    institution_name: 'Harbor Credit Union',
    accounts: harborAccounts(0),
    transactions: [
      { transaction_id: 'h1', account_id: 'harbor-chk', amount: 64.2, date: '2025-03-10', name: 'Corner Grocer', merchant_name: 'Corner Grocer',
        personal_finance_category: { primary: 'FOOD_AND_DRINK', detailed: 'FOOD_AND_DRINK_GROCERIES' } },
      { transaction_id: 'h2', account_id: 'harbor-chk', amount: 35, date: '2025-03-11', name: 'City Transit', merchant_name: 'City Transit',
        personal_finance_category: { primary: 'TRANSPORTATION', detailed: 'TRANSPORTATION_PUBLIC_TRANSIT' } }
    ],
    outflow_streams: [
      { stream_id: 's-stream', account_id: 'harbor-chk', merchant_name: 'StreamFlix', description: 'StreamFlix', average_amount: { amount: 15.99, iso_currency_code: 'USD' },
        last_date: '2025-02-14', predicted_next_date: '2025-03-14' }
    ]
  });
  const summit = await banks.addInstitution({
    institution_id: 'ins_summit',
    institution_name: 'Summit Bank',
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
  app = await startApp({ name: 'dashboard-synced', args: [...banks.appArgs(), `--clock-start=${TODAY}`] });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

describe('dashboard of a synced store', () => {
  it('shows the cards from the synced store', async () => {
    const main = await app.window('main');
    await main.waitFor('section.card');
    const history = await main.invoke('get_networth_history', { days: 30 });
    assert.equal(history.ok, true, JSON.stringify(history));
    assert.equal(history.value.length, 30, JSON.stringify(history.value));
    await main.screenshot('dashboard-synced');
  });
});
