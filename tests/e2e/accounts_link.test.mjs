// Linking a bank from the accounts page as a user does it, in the real app:
// "Connect your bank" opens Plaid's hosted Link page in the browser, the
// finished flow comes back as a tavolen://link-complete address handed over by
// a second start of the program, and the page lists the new accounts while
// the sync stores their transactions. Then the same bank once more, and an
// address that no flow of the page asked for.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';

const BANK = { institution_id: 'ins_109508', institution_name: 'First Platypus Bank' };
const LINK_PAGE = 'https://cdn.plaid.com/link/v2/stable/link.html';
const DUPLICATE = 'First Platypus Bank is already connected. Disconnect it first if you want to re-link.';

let banks;
let app;
let main;

before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution({
    ...BANK,
    accounts: [
      { account_id: 'fpb-chk', name: 'Everyday Checking', subtype: 'checking', mask: '0042', balances: { available: 1000, current: 1250.5 } },
      { account_id: 'fpb-card', name: 'Platinum Card', type: 'credit', subtype: 'credit card', mask: '7781', balances: { available: 4000, current: 310.25 } }
    ],
    transactions: [
      { transaction_id: 'txn-1', account_id: 'fpb-chk', amount: 42.5, date: '2025-03-11', name: 'CORNER GROCERY', merchant_name: 'Corner Grocery' },
      { transaction_id: 'txn-2', account_id: 'fpb-chk', amount: -1800, date: '2025-03-10', name: 'PAYROLL', merchant_name: 'Employer Payroll' },
      { transaction_id: 'txn-3', account_id: 'fpb-card', amount: 15.49, date: '2025-03-09', name: 'NETFLIX.COM', merchant_name: 'Netflix' }
    ]
  });
  app = await startApp({ name: 'accounts_link', args: banks.appArgs() });
  main = await app.window('main');
  await main.waitFor('nav[aria-label="Main navigation"]');
});

after(async () => {
  await app?.stop();
  await banks?.stop();
});

const exchanges = async () => (await banks.plaidState()).requests?.['/item/public_token/exchange'] ?? 0;

/** Clicks `button`, waits for the Link page the opener launched, and answers it as the bank would. */
async function linkThroughBrowser(button, shotName) {
  const before = (await app.openedUrls()).length;
  await main.clickButton(button);
  const opened = await waitUntil(async () => (await app.openedUrls())[before], 'the Link page in the browser');
  const url = new URL(opened);
  assert.equal(`${url.origin}${url.pathname}`, LINK_PAGE);
  assert.deepEqual([...url.searchParams.keys()], ['token']);
  await main.waitForText('Linking…');
  await main.screenshot(shotName);
  await app.openDeepLink(await banks.linkCompletion(url.searchParams.get('token'), BANK.institution_id));
}

it('links a bank: the accounts are listed and their transactions synced', async () => {
  await main.clickLink('Accounts');
  await main.waitForText('No accounts connected yet');
  await main.expectPath('/accounts');
  await main.screenshot('01-no-accounts');

  await linkThroughBrowser('Connect your bank', '02-linking');

  await main.waitForText('Add another account');
  await main.waitForText('Everyday Checking');
  // The list and the totals each load on their own: each text is waited for. Net worth: the
  // checking account's 1,250.50 less the 310.25 owed on the card.
  for (const shown of ['$940.25', 'Net worth · Updated', 'First Platypus Bank', 'Last synced', 'Platinum Card',
    'Depository (checking)', '···0042', 'Credit (credit card)', '···7781', '$1,250.50', '$310.25']) {
    await main.waitForText(shown);
  }
  // The initial sync and the page's follow-up sync both ran; the three transactions are stored once.
  await eventually(async () => (await main.invoke('get_transactions')).value?.map((t) => t.plaid_transaction_id).sort(),
    ['txn-1', 'txn-2', 'txn-3'], 'the linked bank\'s transactions');
  await eventually(exchanges, 1, 'the exchanges at the bank');
  await main.screenshot('03-linked');
});

it('refuses the same bank a second time with its text', async () => {
  await linkThroughBrowser('Add another account', '04-linking-again');
  await main.waitForText(DUPLICATE);
  await main.screenshot('05-duplicate');
  await main.expectEval(`return [...document.querySelectorAll('button')]
    .some((b) => b.textContent.trim() === 'Add another account' && !b.disabled);`, true, 'the button is usable again');
  await eventually(async () => (await main.invoke('get_accounts')).value?.length, 2, 'the number of accounts stored');
  await eventually(exchanges, 2, 'the exchanges at the bank');
});

it('ignores a link-complete address that no flow of the page asked for', async () => {
  // No flow is pending after the refused one.
  await main.waitForText('Add another account');
  await main.eval(`window.__warnings = [];
    const warn = console.warn;
    console.warn = (...a) => { window.__warnings.push(a.join(' ')); warn(...a); };`);
  await app.openDeepLink('tavolen://link-complete?public_token=public-forged&institution_id=ins_4&institution_name=Forged%20Bank');
  await waitUntil(
    async () => (await main.eval('return window.__warnings;')).includes('[tavolen] ignoring unsolicited plaid-link-complete'),
    'the page to ignore the address'
  );
  assert.equal(await exchanges(), 2, 'the address not exchanged');
  assert.ok(!(await main.pageText()).includes('Forged Bank'));
  await main.screenshot('06-unsolicited-ignored');
});
