// One user's story in the real windows, in order, from the first start to a
// wipe: the lock screen, an empty dashboard, two banks linked through Plaid's
// Link page (the test plays the browser and Plaid: it reads the URL the app
// opened and hands the deep link back, as the desktop does), the pages with
// their data, a sync with one bank needing login, its re-authentication, a
// SimpleFIN bridge, a disconnected bank, the history, the tray popover, a
// sign-out and "Delete All Data". Every page it passes is saved under
// <build>/screenshots/e2e/story/.
//
// The steps depend on each other: once one fails, the rest report that
// instead of failing on the wreck it left.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { dataDir, eventually, startApp, waitUntil } from './lib/app.mjs';
import { startFakeBanks } from './lib/fakes.mjs';
import { readItem } from './lib/keyring.mjs';

const LINK_PAGE = /^https:\/\/cdn\.plaid\.com\/link\/v2\/stable\/link\.html\?token=(.+)$/;
const SHELL = '.sidebar nav[aria-label="Main navigation"]';
// An institution name with markup: it must show as text, never as markup.
const KOALA = 'Koala <b>Credit</b> Union';

let banks;
let app;
let main;
let failed = false;
let firstKey;
let accountsBeforeSignOut;

/** One step of the story; a step after a failed one does not run. */
function step(name, body) {
  it(name, async () => {
    if (failed) throw new Error('not run: an earlier step of the story failed');
    try {
      await body();
    } catch (e) {
      failed = true;
      // What the window showed when the step gave up, beside the story's own screenshots.
      await main?.screenshot('failed-step').catch(() => {});
      throw e;
    }
  });
}

/** A date `days` before today (UTC), as Plaid writes dates. */
function daysAgo(days) {
  return new Date(Date.now() - days * 86_400_000).toISOString().slice(0, 10);
}

function txn(id, accountId, amount, days, name, merchant, primary) {
  return {
    transaction_id: id,
    account_id: accountId,
    amount,
    date: daysAgo(days),
    name,
    merchant_name: merchant,
    personal_finance_category: { primary, detailed: `${primary}_OTHER` }
  };
}

const FIRST_BANK = {
  institution_id: 'ins_platypus',
  institution_name: 'First Platypus Bank',
  accounts: [
    { account_id: 'fpb-chk', name: 'Everyday Checking', mask: '1234', balances: { available: 2450, current: 2450 } },
    {
      account_id: 'fpb-card',
      name: 'Rewards Card',
      type: 'credit',
      subtype: 'credit card',
      mask: '9876',
      balances: { available: null, current: 320.5 }
    }
  ],
  transactions: [
    txn('fpb-t1', 'fpb-chk', -2100, 1, 'PAYROLL ACME CORP', 'Acme Corp', 'INCOME'),
    txn('fpb-t2', 'fpb-chk', 86.42, 1, 'WHOLE FOODS #102', 'Whole Foods', 'FOOD_AND_DRINK'),
    txn('fpb-t3', 'fpb-chk', 4.75, 2, 'BLUE BOTTLE COFFEE', 'Blue Bottle', 'FOOD_AND_DRINK'),
    txn('fpb-t4', 'fpb-card', 15.99, 3, 'NETFLIX.COM', 'Netflix', 'ENTERTAINMENT'),
    txn('fpb-t5', 'fpb-chk', 1450, 4, 'RENT PAYMENT', null, 'RENT_AND_UTILITIES'),
    txn('fpb-t6', 'fpb-chk', 62.1, 35, 'SAFEWAY', 'Safeway', 'FOOD_AND_DRINK')
  ],
  outflow_streams: [
    {
      stream_id: 'fpb-netflix',
      account_id: 'fpb-card',
      merchant_name: 'Netflix',
      description: 'NETFLIX.COM',
      average_amount: { amount: 15.99, iso_currency_code: 'USD' },
      last_date: daysAgo(3),
      predicted_next_date: daysAgo(-5)
    }
  ]
};

const SECOND_BANK = {
  institution_id: 'ins_koala',
  institution_name: KOALA,
  accounts: [
    {
      account_id: 'kcu-sav',
      name: 'Rainy Day Savings',
      subtype: 'savings',
      mask: '5555',
      balances: { available: 8000, current: 8000 }
    }
  ],
  transactions: [txn('kcu-t1', 'kcu-sav', -12.5, 2, 'INTEREST PAID', null, 'INCOME')]
};

let linkPagesSeen = 0;

/**
 * Plays the browser and Plaid's hosted Link page: takes the next Link page
 * the app opened, finishes its flow at the fake Plaid (for `institutionId`,
 * or an update flow without one) and hands the redirect back by a second
 * start. Resolves with the link token and the redirect.
 */
async function finishLinkInBrowser(institutionId) {
  const opened = await app.waitForOpenedUrl((url, i) => i >= linkPagesSeen && LINK_PAGE.test(url));
  linkPagesSeen = app.openedUrls().indexOf(opened) + 1;
  const token = decodeURIComponent(opened.match(LINK_PAGE)[1]);
  const redirect = await banks.linkCompletion(token, institutionId);
  await app.openDeepLink(redirect);
  return { token, redirect };
}

/**
 * Waits for a text in the page's DOM text, as written: card titles and
 * section headings are upper-cased by their style, which the visible text
 * (innerText) follows.
 */
function waitForContent(text) {
  return waitUntil(
    async () => (await main.eval('return document.body.textContent;')).includes(text),
    `"${text}" in the page`
  );
}

async function menuItem(text) {
  await main.click('button[aria-haspopup="menu"]');
  await main.waitFor('[role="menu"]');
  await main.clickButton(text);
}

async function accountNames() {
  const reply = await main.invoke('get_accounts');
  assert.equal(reply.ok, true, reply.error);
  return reply.value.map((a) => a.name).sort();
}

async function plaidItems() {
  const reply = await main.invoke('get_plaid_items');
  assert.equal(reply.ok, true, reply.error);
  return reply.value;
}

/** Each Plaid item's status, by item id. */
const itemStatus = async () => Object.fromEntries((await plaidItems()).map((i) => [i.item_id, i.status]));

/** A database key as the app writes it to the keyring: 32 random bytes in hex. */
const isDbKey = (key) => typeof key === 'string' && /^[0-9a-f]{64}$/.test(key);

before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution(FIRST_BANK);
  await banks.addInstitution(SECOND_BANK);
  // The first prompt takes a while, long enough to see the lock screen at the first start.
  app = await startApp({ name: 'story', auth: [{ ok: true, delay_ms: 8000 }], args: banks.appArgs() });
});

after(async () => {
  await app?.stop();
  await banks?.stop();
});

describe("one user's story", () => {
  step('first start: the lock screen, then the unlock opens an empty dashboard', async () => {
    main = await app.window('main');
    await main.waitForText('Unlocking…');
    await main.expectShown([/Your finances, clearly\./], 'the lock screen');
    await main.screenshot('01-lock-screen-first-start');

    await main.waitFor(SHELL);
    await main.waitForText('No accounts connected yet');
    await main.expectShown([/Connect your bank to see balances/], 'the empty dashboard');
    firstKey = await eventually(() => readItem('db_key'), isDbKey, 'the database key in the keyring');
    await eventually(() => existsSync(join(dataDir, 'tavolen.db')), true, 'the store file');
    await main.screenshot('02-dashboard-empty');
  });

  step('connects the first bank from the empty dashboard', async () => {
    await main.clickButton('Connect your bank');
    await main.waitForText('Linking…');
    await main.screenshot('03-dashboard-linking');
    const { redirect } = await finishLinkInBrowser('ins_platypus');
    assert.match(redirect, /^tavolen:\/\/link-complete\?public_token=/);
    // The exchange, then the follow-up sync, then the button is back.
    await main.waitForTextGone('Linking…');
    await eventually(accountNames, ['Everyday Checking', 'Rewards Card'], 'the first bank\'s accounts');
  });

  step('the accounts page lists them and links the second bank', async () => {
    await main.clickLink('Accounts');
    await main.waitForText('Everyday Checking');
    await main.expectShown([/First Platypus Bank/, /\$2,450\.00/], 'the first bank on the accounts page');
    await main.screenshot('04-accounts-first-bank');

    await main.clickButton('Add another account');
    await finishLinkInBrowser('ins_koala');
    // The page reloads after the exchange and again after the sync that follows it.
    await eventually(
      () => main.pageText(),
      (text) => text.includes('Rainy Day Savings') && text.includes('Add another account') && !text.includes('Linking…'),
      'the second bank on the accounts page, linked'
    );
    // Its name, markup and all, is shown as the text it is: no element made of it.
    await main.waitForText(KOALA);
    assert.equal(await main.eval('return document.querySelectorAll("main b").length;'), 0);
    await main.screenshot('05-accounts-two-banks');
  });

  step('the transactions page lists the synced transactions and opens one', async () => {
    await main.clickLink('Transactions');
    await main.waitForText('Whole Foods');
    await main.expectShown(['Acme Corp', 'Blue Bottle', 'Netflix', 'RENT PAYMENT', 'INTEREST PAID'],
      'the synced transactions in the list');
    await main.screenshot('06-transactions');

    const row = await eventually(() => main.findByText('Whole Foods'), (id) => id !== null, 'a row for Whole Foods');
    await app.driver.click(row);
    await eventually(() => main.path(), (path) => path.startsWith('/transactions/'), 'the route of the detail page');
    await main.waitForText('$86.42');
    await main.screenshot('07-transaction-detail');
  });

  step('the dashboard shows the cards', async () => {
    await main.clickLink('Home');
    await waitForContent('Weekly Summary');
    const text = await main.expectShown([/Net Worth/i], 'the dashboard\'s cards');
    // The cards are drawn: the empty state is not drawn with them.
    assert.ok(!text.includes('No accounts connected yet'));
    await main.screenshot('08-dashboard-cards');
  });

  step('"Sync now" with the second bank needing its login again', async () => {
    // Both links' detached first syncs are over before the bank turns the
    // second one away: one still under way would report the login error to
    // the dashboard's banner itself.
    await app.waitForLog('Initial recurring sync completed', 2);
    await banks.requireLogin('item-ins_koala');
    await menuItem('Sync now');
    await main.waitForText(`${KOALA}: connection broken — go to Settings to re-authenticate`);
    await main.waitForText('Synced just now');
    await eventually(itemStatus, { 'item-ins_platypus': 'active', 'item-ins_koala': 'login_required' },
      'the items\' status after the sync');
    await main.screenshot('09-dashboard-connection-broken');
  });

  step('Settings shows the broken connection', async () => {
    await main.click('.banner button.banner-settings');
    await main.expectPath('/settings');
    await main.waitForText('Connection broken — re-authenticate');
    await main.expectEval('return document.title;', 'Settings — Tavolen', 'the window title');
    await main.screenshot('10-settings-connection-broken');
  });

  step('re-authenticates through a plain link-complete and the connection is active again', async () => {
    await main.clickButton('Re-auth');
    await main.waitForText('Opening…');
    await main.screenshot('11-settings-reauth-opening');
    const exchanges = (await banks.plaidState()).requests['/item/public_token/exchange'];
    // Plaid's update flow comes back as the plain redirect, without the item: the app
    // finishes the re-authentication it started. Finishing it clears the bank's login error.
    const { token, redirect } = await finishLinkInBrowser();
    assert.equal(redirect, 'tavolen://link-complete');
    await eventually(async () => (await banks.plaidState()).link_tokens.at(-1), { link_token: token, item_id: 'item-ins_koala' },
      'the update flow\'s link token at the bank');

    await main.waitForTextGone('Connection broken — re-authenticate');
    await eventually(itemStatus, { 'item-ins_platypus': 'active', 'item-ins_koala': 'active' },
      'the items\' status after the re-authentication');
    // Both active again: the re-authentication is over, and it exchanged nothing.
    assert.equal((await banks.plaidState()).requests['/item/public_token/exchange'], exchanges, 'no new link exchanged');
    await main.screenshot('12-settings-reauth-done');
  });

  step('adds SimpleFIN with a setup token, and the next sync brings its accounts', async () => {
    await banks.setSimplefinAccounts({ errors: [], accounts: [
      {
        org: { domain: 'wombat.example', name: 'Wombat Savings' },
        id: 'sf-1',
        name: 'High Yield Savings',
        currency: 'USD',
        balance: '5200.00',
        'available-balance': '5200.00',
        'balance-date': Math.floor(Date.now() / 1000),
        transactions: []
      }
    ] });
    await main.type('input[placeholder="Paste SimpleFIN setup token"]', banks.simplefinSetupToken);
    await main.screenshot('13-settings-simplefin-token');
    await main.clickButton('Connect');
    await eventually(() => readItem('simplefin_token'), banks.simplefinSetupToken, 'the SimpleFIN token in the keyring');
    await main.waitFor('input[placeholder="Paste SimpleFIN setup token"]');

    await main.clickLink('Home');
    await waitForContent('Weekly Summary');
    await menuItem('Sync now');
    await eventually(accountNames, ['Everyday Checking', 'High Yield Savings', 'Rainy Day Savings', 'Rewards Card'],
      'the accounts with the SimpleFIN one');
    await eventually(async () => (await banks.simplefinState()).claims, 1, 'the setup token\'s claims at the bridge');
    // The chip shows the age only once the sync, and the banner it may bring, are done.
    await main.waitForText('Synced just now');
    assert.ok(!(await main.pageText()).includes('connection broken'));
    await main.screenshot('14-dashboard-after-simplefin');

    await main.clickLink('Settings');
    await main.waitForText('Replace token');
    await main.expectShown([/SimpleFIN\s+1 account/], 'the SimpleFIN connection');
    await main.screenshot('15-settings-simplefin-connected');
  });

  step('disconnects the first bank', async () => {
    await main.expectEval(
      `return [...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Disconnect').length;`,
      2,
      'the institutions\' "Disconnect" buttons'
    );
    // The first "Disconnect" belongs to the first institution in the command's order.
    const order = (await plaidItems()).map((i) => i.item_id);
    const index = order.indexOf('item-ins_platypus');
    await main.eval(
      `[...document.querySelectorAll('button')].filter((b) => b.textContent.trim() === 'Disconnect')[arguments[0]].click(); return 1;`,
      index
    );
    await main.waitForText('Remove this institution?');
    await main.screenshot('16-settings-disconnect-confirm');
    await main.clickButton('Confirm');
    await main.waitForTextGone('First Platypus Bank');
    await main.waitForTextGone('Remove this institution?');
    await eventually(async () => (await banks.plaidState()).removed_item_ids, ['item-ins_platypus'],
      'the items removed at the bank');
    await eventually(accountNames, ['High Yield Savings', 'Rainy Day Savings'], 'the accounts left');
    await eventually(async () => (await plaidItems()).map((i) => i.item_id), ['item-ins_koala'], 'the items left');
    await main.screenshot('17-settings-after-disconnect');
  });

  step('the history page shows the stored weekly summary', async () => {
    await main.clickLink('History');
    await waitForContent('Weekly Summary');
    await main.expectShown([/net this week/], 'the history page');
    await eventually(() => main.invoke('get_summary_history'), (stored) => stored.ok === true && stored.value.length >= 1,
      'the stored weekly summaries');
    await main.screenshot('18-history');
  });

  step('the popover from the tray shows the week and opens the dashboard', async () => {
    await app.clickTrayIcon();
    const popover = await app.window('popover');
    await popover.waitForText('this week');
    await popover.expectShown([/Launch at Login/, /Open Dashboard/], 'the popover');
    await popover.screenshot('19-popover');
    // A script click: the popover hides while the button is pressed, and a
    // WebDriver click on a window that goes away never returns.
    await popover.eval(
      `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Open Dashboard').click(); return 1;`
    );
    await main.expectEval('return document.visibilityState;', 'visible', 'the main window, opened from the popover');
  });

  step('signs out and unlocks again to the same data', async () => {
    accountsBeforeSignOut = await accountNames();
    await main.clickLink('Home');
    await waitForContent('Weekly Summary');
    await menuItem('Sign out');
    await main.waitForText('Unlock Tavolen');
    await eventually(() => main.invoke('is_authenticated'), { ok: true, value: false }, 'the authentication after the sign-out');
    await main.screenshot('20-lock-screen-signed-out');

    await main.clickButton('Unlock Tavolen');
    await main.waitFor(SHELL);
    await waitForContent('Weekly Summary');
    await eventually(accountNames, accountsBeforeSignOut, 'the accounts after the second unlock');
    await eventually(() => readItem('db_key'), firstKey, 'the database key after the second unlock');
    await main.screenshot('21-dashboard-unlocked-again');
  });

  step('"Delete All Data" wipes everything and locks', async () => {
    await main.clickLink('Settings');
    await waitForContent('Danger Zone');
    await main.clickButton('Delete All Data');
    await main.waitForText('This cannot be undone. All accounts, transactions, and credentials will be erased.');
    await main.eval('window.scrollTo(0, document.documentElement.scrollHeight); return 1;');
    await main.screenshot('22-settings-wipe-confirm');
    await main.clickButton('Yes, delete everything');
    await main.waitForText('Unlock Tavolen');
    await main.screenshot('23-lock-screen-after-wipe');

    await eventually(async () => (await banks.plaidState()).removed_item_ids, ['item-ins_platypus', 'item-ins_koala'],
      'the items removed at the bank');
    const items = ['db_key', 'plaid_client_id', 'plaid_secret', 'plaid_env', 'simplefin_token'];
    await eventually(
      async () =>
        Object.fromEntries(await Promise.all(items.map(async (i) => [i, (await readItem(i)) === null ? 'deleted' : 'kept']))),
      Object.fromEntries(items.map((i) => [i, 'deleted'])),
      'the app\'s keyring items'
    );
    const files = ['tavolen.db', 'tavolen.db-wal', 'tavolen.db-shm', 'widget_snapshot.json'];
    await eventually(() => files.filter((file) => existsSync(join(dataDir, file))), [],
      'the app\'s files left in the data folder');
  });

  step('the next unlock gives an empty store with a new key', async () => {
    await main.clickButton('Unlock Tavolen');
    await main.waitFor(SHELL);
    // The page that was open before the lock shows again, loaded from the new store.
    await main.expectPath('/settings');
    await main.waitForText('No linked institutions.');
    await main.expectShown([/Set up SimpleFIN/], 'the empty settings page');
    await main.screenshot('24-settings-empty-after-wipe');
    await main.clickLink('Home');
    await main.waitForText('No accounts connected yet');
    const newKey = await eventually(() => readItem('db_key'), isDbKey, 'the new database key in the keyring');
    assert.notEqual(newKey, firstKey);
    // The new store's empty dashboard is drawn: nothing of the old store came into it.
    assert.deepEqual(await accountNames(), []);
    assert.deepEqual(await plaidItems(), []);
    await main.screenshot('25-dashboard-empty-after-wipe');
  });
});
