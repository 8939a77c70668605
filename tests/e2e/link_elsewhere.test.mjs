// A bank link whose user does not wait on the page that started it, in the
// real app: started on the dashboard and finished in the browser while the
// Transactions page is shown; abandoned with "Cancel" and finished later all
// the same; and refused while no page with a link button is shown.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';

const HARBOR = { institution_id: 'ins_harbor', institution_name: 'Harbor Credit Union' };
const GINGHAM = { institution_id: 'ins_gingham', institution_name: 'Gingham Bank' };
const UNSOLICITED = '[tavolen] ignoring unsolicited plaid-link-complete';
const DUPLICATE = 'Harbor Credit Union is already connected. Disconnect it first if you want to re-link.';

let banks;
let app;
let main;

before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution({
    ...HARBOR,
    accounts: [{ account_id: 'harbor-chk', name: 'Everyday Checking', balances: { available: 2450.75, current: 2450.75 } }]
  });
  await banks.addInstitution({
    ...GINGHAM,
    accounts: [{ account_id: 'gingham-sav', name: 'Tartan Savings', subtype: 'savings', balances: { available: 900, current: 900 } }]
  });
  app = await startApp({ name: 'link_elsewhere', args: banks.appArgs() });
  main = await app.window('main');
  await main.waitFor('nav[aria-label="Main navigation"]');
  // The page's warnings, for telling an ignored completion from a lost one.
  await main.eval(`window.__warnings = [];
    const warn = console.warn;
    console.warn = (...a) => { window.__warnings.push(a.join(' ')); warn(...a); };`);
});

after(async () => {
  await app?.stop();
  await banks?.stop();
});

const exchanges = async () => (await banks.plaidState()).requests?.['/item/public_token/exchange'] ?? 0;
const warnings = () => main.eval('return window.__warnings;');
const accountNames = async () => (await main.invoke('get_accounts')).value?.map((a) => a.name);

/** Clicks `button` and answers with the Link page's token the opener was handed. */
async function startLink(button) {
  const before = (await app.openedUrls()).length;
  await main.clickButton(button);
  const opened = await waitUntil(async () => (await app.openedUrls())[before], 'the Link page in the browser');
  await main.waitForText('Linking…');
  return new URL(opened).searchParams.get('token');
}

const buttonUsable = (text) => main.eval(`return [...document.querySelectorAll('button')]
  .some((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled);`);

it('finishes on the Transactions page a link started on the dashboard', async () => {
  await main.waitForText('No accounts connected yet');
  const token = await startLink('Connect your bank');
  await main.waitForText('Cancel');
  await main.screenshot('01-dashboard-linking');

  await main.clickLink('Transactions');
  await main.waitForText('No transactions yet — sync your accounts to load your history.');
  await main.screenshot('02-transactions-while-linking');
  const redirect = await banks.linkCompletion(token, HARBOR.institution_id);
  await app.openDeepLink(redirect);

  await eventually(accountNames, ['Everyday Checking'], 'the linked account');
  await eventually(exchanges, 1, 'the exchanges at the bank');
  await main.expectPath('/transactions');
  // The account is stored, so the exchange succeeded: no link failure can come to show any more.
  assert.equal(await main.eval('return document.querySelector(\'[role="alert"]\') === null;'), true, 'no banner');
  await main.screenshot('03-transactions-linked');

  // The flow is over: the same address once more is not exchanged again.
  await app.openDeepLink(redirect);
  await waitUntil(async () => (await warnings()).includes(UNSOLICITED), 'the replay to be ignored');
  assert.equal(await exchanges(), 1, 'the replay not exchanged');

  await main.clickLink('Home');
  await main.waitForText('$2,450.75');
  assert.ok(!(await main.pageText()).includes('No accounts connected yet'));
  await main.screenshot('04-dashboard-shows-account');
  await main.clickLink('Accounts');
  await main.waitForText('Everyday Checking');
  await main.waitForText('Harbor Credit Union');
  await main.screenshot('05-accounts-shows-account');
});

it('lets the user out of an abandoned link, and still exchanges its late completion', async () => {
  await main.expectPath('/accounts');
  const token = await startLink('Add another account');
  await main.screenshot('06-accounts-linking-with-cancel');
  await main.clickButton('Cancel');
  await main.waitForText('Add another account');
  await eventually(() => buttonUsable('Add another account'), true, 'the button usable after "Cancel"');
  await main.waitForTextGone('Cancel');
  await main.screenshot('07-accounts-cancelled-idle');

  // The user finishes in the browser after all.
  await app.openDeepLink(await banks.linkCompletion(token, GINGHAM.institution_id));
  await main.waitForText('Tartan Savings');
  await main.waitForText('Gingham Bank');
  await eventually(exchanges, 2, 'the exchanges at the bank');
  await eventually(async () => (await accountNames())?.length, 2, 'the number of accounts stored');
  await eventually(() => buttonUsable('Add another account'), true, 'the button idle again');
  await main.screenshot('08-accounts-late-completion-linked');
});

it('shows a refused link in a banner on a page without a link button', async () => {
  const token = await startLink('Add another account');
  await main.clickLink('Transactions');
  await main.waitFor('.filter-bar');
  await app.openDeepLink(await banks.linkCompletion(token, HARBOR.institution_id));
  await main.waitForText(DUPLICATE);
  await main.expectText('[role="alert"] .banner-text', DUPLICATE);
  await eventually(exchanges, 3, 'the exchanges at the bank');
  await main.screenshot('09-transactions-duplicate-banner');

  await main.click('[role="alert"] button[aria-label="Dismiss"]');
  await main.waitForTextGone(DUPLICATE);
  await main.screenshot('10-transactions-banner-dismissed');
});
