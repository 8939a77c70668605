// Linking a bank in the real app, as a user does it: the empty dashboard's
// "Connect your bank" hands Plaid's hosted Link page to the desktop, the test
// finishes that page's flow at the fake Plaid and hands the redirect back by
// a second start of the program, and the dashboard fills from the fake bank.
// A re-authentication comes back as the plain tavolen://link-complete. A link
// finished in the browser while the app is locked waits on the lock screen and
// is exchanged after the unlock.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp } from './lib/app.mjs';
import { HARBOR_CREDIT_UNION, startFakeBanks } from './lib/fakes.mjs';

const LINK_PAGE = /^https:\/\/cdn\.plaid\.com\/link\/v2\/stable\/link\.html\?token=(.+)$/;

let banks;
let app;
before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution(HARBOR_CREDIT_UNION);
  await banks.addInstitution({
    institution_id: 'ins_tide',
    institution_name: 'Tide Savings Bank',
    accounts: [{ account_id: 'tide-sav', name: 'Tide Savings', subtype: 'savings', balances: { available: 500, current: 500 } }]
  });
  app = await startApp({ name: 'link-flow', args: banks.appArgs() });
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

const accountNames = async (main) => (await main.invoke('get_accounts')).value?.map((a) => a.name).sort();
const exchanges = async () => (await banks.plaidState()).requests['/item/public_token/exchange'];

describe('linking through the hosted Link page', () => {
  it('opens the Link page, takes the redirect from a second start and shows the new accounts', async () => {
    const main = await app.window('main');
    await main.waitForText('No accounts connected yet');
    await main.clickButton('Connect your bank');
    const opened = await app.waitForOpenedUrl(LINK_PAGE);
    const linkToken = decodeURIComponent(opened.match(LINK_PAGE)[1]);
    await eventually(async () => (await banks.plaidState()).link_tokens.at(-1)?.link_token, linkToken, 'the bank\'s last link token');
    await main.screenshot('link-page-opened');

    const redirect = await banks.linkCompletion(linkToken, 'ins_harbor');
    assert.match(redirect, /^tavolen:\/\/link-complete\?public_token=public-ins_harbor&institution_id=ins_harbor&institution_name=Harbor%20Credit%20Union$/);
    await app.openDeepLink(redirect);
    await main.waitForTextGone('No accounts connected yet');
    await eventually(() => accountNames(main), ['Everyday Checking', 'Rainy Day Savings'], 'the two linked accounts');
    // The page's sync after the exchange refreshes today's net worth; the feed reloads once more then.
    await main.waitForText('$11,550.75');
    // The figure says nothing of the transactions: they come with the
    // exchange's detached first sync or the page's own, whichever takes the
    // item first, and either may still be at the balances by then.
    await eventually(async () => (await banks.plaidState()).requests,
      (seen) => seen['/transactions/sync'] >= 1 && seen['/item/public_token/exchange'] === 1,
      'the transactions sync of the new item, after its one exchange');
    await main.screenshot('dashboard-linked');
  });

  it('finishes a re-authentication from the plain redirect', async () => {
    const main = await app.window('main');
    await main.recordEvents();
    const update = await main.invoke('create_plaid_update_link_token', { itemId: 'item-ins_harbor' });
    assert.equal(update.ok, true, JSON.stringify(update));
    await eventually(async () => (await banks.plaidState()).link_tokens.at(-1),
      { link_token: update.value, item_id: 'item-ins_harbor' }, 'the bank\'s last link token');

    const redirect = await banks.linkCompletion(update.value);
    assert.equal(redirect, 'tavolen://link-complete');
    await app.openDeepLink(redirect);
    await eventually(async () => (await main.events('plaid-update-complete'))[0], { item_id: 'item-ins_harbor' }, 'plaid-update-complete');
    // The redirect's event has come; a new link's would have come with it.
    assert.deepEqual(await main.events('plaid-link-complete'), []);
  });

  it('holds a link completed while locked on the lock screen, and exchanges it after the unlock', async () => {
    const main = await app.window('main');
    await main.clickLink('Accounts');
    const before = app.openedUrls().length;
    await main.clickButton('Add another account');
    const opened = await app.waitForOpenedUrl((url) => LINK_PAGE.test(url) && app.openedUrls().indexOf(url) >= before);
    const linkToken = decodeURIComponent(opened.match(LINK_PAGE)[1]);
    await main.clickLink('Home');
    await main.click('button.menu-button');
    await main.clickButton('Sign out');
    await main.waitForText('Unlock Tavolen');

    await app.openDeepLink(await banks.linkCompletion(linkToken, 'ins_tide'));
    await main.waitForText('Unlock Tavolen to finish linking Tide Savings Bank.');
    assert.equal(await exchanges(), 1, 'nothing exchanged while locked');
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the session locked');
    await main.screenshot('link-waiting-while-locked');

    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    await eventually(() => accountNames(main), ['Everyday Checking', 'Rainy Day Savings', 'Tide Savings'], 'the three linked accounts');
    await eventually(exchanges, 2, 'the exchanges at the bank');
    await main.waitForTextGone('to finish linking');
    await main.screenshot('link-finished-after-unlock');
    // The accounts page's total holds Tide's 500.
    await main.clickLink('Accounts');
    await main.waitForText('Tide Savings');
    await main.waitForText('$12,050.75');
    await main.screenshot('link-finished-accounts');
  });
});
