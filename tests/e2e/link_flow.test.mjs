// Linking a bank in the real app, as a user does it: the empty dashboard's
// "Connect your bank" hands Plaid's hosted Link page to the desktop, the test
// finishes that page's flow at the fake Plaid and hands the redirect back by
// a second start of the program, and the dashboard fills from the fake bank.
// A re-authentication comes back as the plain tavolen://link-complete. A link
// finished in the browser while the app is locked waits on the lock screen and
// is exchanged after the unlock.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitUntil } from './lib/app.mjs';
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

describe('linking through the hosted Link page', () => {
  it('opens the Link page, takes the redirect from a second start and shows the new accounts', async () => {
    const main = await app.window('main');
    await main.waitForText('No accounts connected yet');
    await main.clickButton('Connect your bank');
    const opened = await app.waitForOpenedUrl(LINK_PAGE);
    const linkToken = decodeURIComponent(opened.match(LINK_PAGE)[1]);
    assert.equal((await banks.plaidState()).link_tokens.at(-1).link_token, linkToken);
    await main.screenshot('link-page-opened');

    const redirect = await banks.linkCompletion(linkToken, 'ins_harbor');
    assert.match(redirect, /^tavolen:\/\/link-complete\?public_token=public-ins_harbor&institution_id=ins_harbor&institution_name=Harbor%20Credit%20Union$/);
    await app.openDeepLink(redirect);
    await main.waitForTextGone('No accounts connected yet');
    const accounts = await waitUntil(async () => {
      const reply = await main.invoke('get_accounts');
      return reply.ok && reply.value.length === 2 ? reply.value : null;
    }, 'the two linked accounts');
    assert.deepEqual(accounts.map((a) => a.name).sort(), ['Everyday Checking', 'Rainy Day Savings']);
    // The page's sync after the exchange refreshes today's net worth; the feed reloads once more then.
    await main.waitForText('$11,550.75');
    // The figure says nothing of the transactions: they come with the
    // exchange's detached first sync or the page's own, whichever takes the
    // item first, and either may still be at the balances by then.
    const requests = await waitUntil(async () => {
      const seen = (await banks.plaidState()).requests;
      return seen['/transactions/sync'] >= 1 ? seen : null;
    }, 'the transactions sync of the new item');
    assert.equal(requests['/item/public_token/exchange'], 1);
    await main.screenshot('dashboard-linked');
  });

  it('finishes a re-authentication from the plain redirect', async () => {
    const main = await app.window('main');
    await main.recordEvents();
    const update = await main.invoke('create_plaid_update_link_token', { itemId: 'item-ins_harbor' });
    assert.equal(update.ok, true, JSON.stringify(update));
    const state = await banks.plaidState();
    assert.deepEqual(state.link_tokens.at(-1), { link_token: update.value, item_id: 'item-ins_harbor' });

    const redirect = await banks.linkCompletion(update.value);
    assert.equal(redirect, 'tavolen://link-complete');
    await app.openDeepLink(redirect);
    const done = await waitUntil(async () => (await main.events('plaid-update-complete'))[0], 'plaid-update-complete');
    assert.deepEqual(done, { item_id: 'item-ins_harbor' });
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
    assert.equal((await banks.plaidState()).requests['/item/public_token/exchange'], 1, 'nothing exchanged while locked');
    assert.deepEqual(await main.invoke('is_authenticated'), { ok: true, value: false });
    await main.screenshot('link-waiting-while-locked');

    await main.clickButton('Unlock Tavolen');
    await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
    const accounts = await waitUntil(async () => {
      const reply = await main.invoke('get_accounts');
      return reply.ok && reply.value.length === 3 ? reply.value : null;
    }, 'the three linked accounts');
    assert.ok(accounts.some((a) => a.name === 'Tide Savings'));
    assert.equal((await banks.plaidState()).requests['/item/public_token/exchange'], 2);
    assert.ok(!(await main.pageText()).includes('to finish linking'));
    await main.screenshot('link-finished-after-unlock');
    // The accounts page's total holds Tide's 500.
    await main.clickLink('Accounts');
    await main.waitForText('Tide Savings');
    await main.waitForText('$12,050.75');
    await main.screenshot('link-finished-accounts');
  });
});
