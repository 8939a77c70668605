// The settings page's data sources in the real windows against the fake
// banks: a connection that needs a new login is re-authenticated through the
// hosted Link page and the plain redirect, another is disconnected while the
// bank refuses the removal, SimpleFIN is set up with a real setup token, a
// sync shows a revoked bank and the bridge's messages in the dashboard's
// banner, a setup token whose claim the bridge refuses is shown as possibly
// compromised there, and a wipe whose Plaid removals fail still empties the store and
// names the bank on the lock screen. After each step the store, as the
// commands read it, matches what the page shows.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { HARBOR_CREDIT_UNION, balance, startFakeBanks } from './lib/fakes.mjs';
import { readItem } from './lib/keyring.mjs';
import { clickInRow, recordCommands, rowButton, sentCommands } from './lib/pages.mjs';
import { assertWiped } from './lib/wiped.mjs';

const LINK_PAGE = /^https:\/\/cdn\.plaid\.com\/link\/v2\/stable\/link\.html\?token=(.+)$/;
const HARBOR = 'item-ins_harbor';
const TIDE = 'item-ins_tide';
const TIDE_NAME = '<img src=x onerror="window.__owned=1"><b>Tide</b> & Co';
// The app's log line at the end of the sync a re-authentication starts (app/commands/settings/reauth.cpp).
const REAUTH_SYNC_DONE = 'confirm_item_reauth: background sync completed';

let banks;
let app;
let main;

const connections = async () => {
  const reply = await main.invoke('get_plaid_items');
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
};
const statusOf = async (itemId) => (await connections()).find((i) => i.item_id === itemId)?.status;
/** Each connection row as the page shows it: its name and its account count. */
const shownRows = () =>
  main.eval(`return [...document.querySelectorAll('li.connection-row')].map((li) => [
    li.querySelector('.name').textContent, li.querySelector('.count').textContent]);`);
/** The rows the page draws for the stored connections `items`. */
const rowsOf = (items) => items.map((i) => [i.institution_name, `${i.account_count} account${i.account_count === 1 ? '' : 's'}`]);
const alerts = () => main.eval('return document.querySelectorAll("[role=alert]").length;');
const brokenName = () => main.eval('return document.querySelector(".name.broken")?.textContent ?? null;');
const accountsNow = async () => {
  const reply = await main.invoke('get_accounts');
  assert.equal(reply.ok, true, JSON.stringify(reply));
  return reply.value;
};

async function openSettings() {
  await main.clickLink('Settings');
  await main.waitFor('main.settings-page');
  await main.waitForTextGone('Loading…');
}

/** "Sync now" from the dashboard's menu. */
async function syncNowFromHome() {
  await main.clickLink('Home');
  await main.waitFor('button.menu-button');
  await main.click('button.menu-button');
  await main.clickButton('Sync now');
}
const shown = () => main.eval('return document.querySelector(".banner .banner-text")?.textContent ?? null;');

before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution(HARBOR_CREDIT_UNION);
  await banks.addInstitution({ institution_id: 'ins_tide', institution_name: TIDE_NAME,
    accounts: [{ account_id: 'tide-chk', name: 'Tide Checking', balances: balance(310) }] });
  app = await startApp({ name: 'settings-connections', args: banks.appArgs() });
  main = await app.window('main');
  await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
  for (const [id, name] of [['ins_harbor', 'Harbor Credit Union'], ['ins_tide', TIDE_NAME]]) {
    const linked = await main.invoke('exchange_public_token',
      { publicToken: `public-${id}`, institutionId: id, institutionName: name });
    assert.equal(linked.ok, true, JSON.stringify(linked));
  }
  // The links' detached first syncs end before the bank changes its mind:
  // run into the login error, they would report it to the dashboard as
  // failures of their own, whenever they got to it.
  await app.waitForLog('Initial recurring sync completed', 2);
  // The bank now wants Harbor's user to log in again; a sync finds that out.
  await banks.requireLogin(HARBOR);
  await waitUntil(async () => {
    const synced = await main.invoke('sync_all');
    return synced.ok && synced.value.login_required_institutions.includes('Harbor Credit Union');
  }, 'the sync that marks Harbor as needing a login');
  await eventually(() => statusOf(HARBOR), 'login_required', 'the stored status of Harbor');
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

describe('data sources against the fake banks', () => {
  it('lists the stored connections, a broken one with its banner, a name with markup as text', async () => {
    await openSettings();
    const stored = await eventually(connections, (items) => isDeepStrictEqual(items.map((i) => i.account_count).sort(), [1, 2]),
      'the stored connections, of one and two accounts');
    assert.deepEqual(stored.map((i) => i.account_count).sort(), [1, 2]);
    await eventually(shownRows, rowsOf(stored), 'the rows shown for the stored connections');
    await eventually(alerts, 1, 'the banner of the broken connection');
    await eventually(brokenName, 'Harbor Credit Union', 'the name shown as broken');
    // The rows are drawn: markup in a name would have made its elements by now.
    assert.equal(await main.eval('return document.querySelectorAll("main.settings-page img").length;'), 0);
    assert.equal(await main.eval('return window.__owned ?? null;'), null);
    await eventually(() => main.pageText(), (text) => text.includes('Connected'), 'stored Plaid credentials show as connected');
    await main.screenshot('connections');
  });

  it('a forged update completion before any re-auth changes nothing', async () => {
    await main.recordEvents();
    await recordCommands(main);
    await app.openDeepLink(`tavolen://link-complete?mode=update&item_id=${HARBOR}`);
    await waitUntil(async () => (await main.events('plaid-update-complete')).length === 1, 'the forged event');
    // Every listener ran in the event's dispatch, which the test sees only
    // once it is over; a card that took the event would have sent its
    // confirmation by then.
    const sent = (await sentCommands(main)).map((c) => c.cmd);
    assert.ok(!sent.includes('confirm_item_reauth'), JSON.stringify(sent));
    assert.equal(await statusOf(HARBOR), 'login_required');
    assert.equal(await alerts(), 1);
    assert.ok(!(await main.pageText()).includes('Opening…'));
  });

  it('re-authenticates through the Link page and the plain redirect; the banner goes and the store agrees', async () => {
    await clickInRow(main, 'Harbor Credit Union', 'Re-auth');
    const opened = await app.waitForOpenedUrl(LINK_PAGE);
    const token = decodeURIComponent(opened.match(LINK_PAGE)[1]);
    await eventually(async () => (await banks.plaidState()).link_tokens.at(-1), { link_token: token, item_id: HARBOR },
      "the bank's last link token, an update token for Harbor");
    await main.waitForText('Opening…');
    await main.screenshot('reauth-waiting');

    const redirect = await banks.linkCompletion(token);
    assert.equal(redirect, 'tavolen://link-complete');
    await app.openDeepLink(redirect);
    await eventually(alerts, 0, 'the banner to go');
    await eventually(() => statusOf(HARBOR), 'active', 'the stored status of Harbor');
    await main.waitForTextGone('Opening…');
    await main.screenshot('reauth-done');
    // The detached sync of the re-authentication is over before the bank
    // turns Harbor away again below: failing, it would put its own text in
    // the banner that those cases read.
    await app.waitForLog(REAUTH_SYNC_DONE);
  });

  it('disconnects an institution whose removal the bank refuses: it is gone here all the same', async () => {
    await banks.failRemoval(TIDE);
    await clickInRow(main, TIDE_NAME, 'Disconnect');
    await main.waitForText('Remove this institution?');
    await main.screenshot('disconnect-confirm');
    await clickInRow(main, TIDE_NAME, 'Confirm');
    await eventually(shownRows, [['Harbor Credit Union', '2 accounts']], 'the rows left');
    await eventually(async () => (await connections()).map((i) => i.item_id), [HARBOR], 'the stored connections');
    await eventually(async () => (await accountsNow()).map((a) => a.name).sort(), ['Everyday Checking', 'Rainy Day Savings'],
      'the stored accounts');
    // The store lets the item go only once the bank has answered the removal.
    assert.ok(!(await banks.plaidState()).removed_item_ids.includes(TIDE), 'the bank kept it');
    await main.waitForTextGone('Remove this institution?');
    await main.screenshot('disconnected');
  });

  it('sets up SimpleFIN with a setup token; its accounts show once a sync has stored them', async () => {
    await banks.setSimplefinAccounts({
      errors: [],
      accounts: [
        { id: 'sf-1', name: 'Credit Union Share', currency: 'USD', balance: '812.40', 'available-balance': '812.40', 'balance-date': 1734307200, transactions: [], org: { name: 'Lakeside CU', domain: 'lakeside.example' } },
        { id: 'sf-2', name: 'Credit Union Loan', currency: 'USD', balance: '-4200.00', 'balance-date': 1734307200, transactions: [], org: { name: 'Lakeside CU', domain: 'lakeside.example' } }
      ]
    });
    await main.type('input[placeholder="Paste SimpleFIN setup token"]', banks.simplefinSetupToken);
    await main.clickButton('Connect');
    await eventually(() => readItem('simplefin_token'), banks.simplefinSetupToken, 'the stored token');
    await main.expectEval('return document.querySelector("input[placeholder=\'Paste SimpleFIN setup token\']")?.value ?? null;', '',
      'the emptied form');
    await eventually(() => main.pageText(), (text) => text.includes('Set up SimpleFIN'), 'no accounts before a sync');

    const synced = await main.invoke('sync_simplefin');
    assert.equal(synced.ok, true, JSON.stringify(synced));
    await main.clickLink('Home');
    await openSettings();
    await main.waitForText('Replace token');
    await eventually(async () => (await shownRows()).at(-1), ['SimpleFIN', '2 accounts'], 'the last row');
    await eventually(async () => (await accountsNow()).filter((a) => a.source === 'simplefin').length, 2, 'the stored SimpleFIN accounts');
    await main.waitForTextGone('Set up SimpleFIN');
    await main.screenshot('simplefin-connected');
  });

  it('"Sync now" names a bank whose holder revoked the access and shows the bridge\'s messages as text', async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>Lakeside CU</b> & co: sign in again';
    await banks.setSimplefinAccounts({
      errors: ['You must reauthenticate.', markup, 'You must reauthenticate.'],
      accounts: [
        { id: 'sf-1', name: 'Credit Union Share', currency: 'USD', balance: '790.10', 'balance-date': 1734393600, transactions: [], org: { name: 'Lakeside CU', domain: 'lakeside.example' } }
      ]
    });
    await banks.requireLogin(HARBOR, 'USER_PERMISSION_REVOKED');
    await syncNowFromHome();
    await eventually(shown, [
      'Harbor Credit Union: connection broken — go to Settings to re-authenticate',
      'SimpleFIN: You must reauthenticate.',
      `SimpleFIN: ${markup}`
    ].join('\n'), "the bridge's messages in the banner");
    // The banner is drawn: markup in a message would have made its elements by now.
    assert.equal(await main.eval('return document.querySelectorAll(".banner img, .banner b").length;'), 0);
    assert.equal(await main.eval('return window.__owned ?? null;'), null);
    await waitUntil(async () => !(await main.pageText()).includes('Syncing…'), 'the sync to end');
    await eventually(() => statusOf(HARBOR), 'login_required', 'the stored status of Harbor');
    await eventually(async () => (await accountsNow()).find((a) => a.plaid_account_id === 'sf-1')?.current_balance, 790.1,
      'the accounts of a reply with messages are stored');
    await main.screenshot('dashboard-bridge-messages');

    // The next run still names it: its banner, once that run has answered.
    await recordCommands(main);
    await main.click('button.menu-button');
    await main.clickButton('Sync now');
    await eventually(async () => (await sentCommands(main)).find((c) => c.cmd === 'sync_all')?.reply?.value?.login_required_institutions,
      ['Harbor Credit Union'], 'the second run\'s institutions that need a login');
    await waitUntil(async () => !(await main.pageText()).includes('Syncing…'), 'the second sync to end');
    await eventually(shown, (text) => text?.startsWith('Harbor Credit Union: connection broken'), 'the banner after the second sync');

    // Settings offers its re-authentication, as for an expired login.
    await openSettings();
    await eventually(brokenName, 'Harbor Credit Union', 'the name shown as broken');
    await eventually(() => rowButton(main, 'Harbor Credit Union', 'Re-auth'), (button) => button !== null, 'the Re-auth of Harbor');
    await main.screenshot('revoked-in-settings');
  });

  it('"Sync now" with a setup token the bridge already handed out warns that it may be compromised', async () => {
    // The bridge's one-time claim was spent by the sync above: saved again,
    // the token's claim is refused, as when someone else claimed it first.
    const saved = await main.invoke('set_simplefin_token', { setupToken: banks.simplefinSetupToken });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const claimsBefore = (await banks.simplefinState()).claims;
    await syncNowFromHome();
    await waitUntil(async () => (await shown())?.includes('compromised'), 'the warning in the banner');
    await waitUntil(async () => !(await main.pageText()).includes('Syncing…'), 'the sync to end');
    await eventually(shown, [
      'Harbor Credit Union: connection broken — go to Settings to re-authenticate',
      'SimpleFIN: setup token rejected (403). The token may have already been claimed or expired. If you did not ' +
        'claim it yourself, the token may have been compromised: disable it at your SimpleFIN bridge before you ' +
        'generate a new one. Generate a new token at https://bridge.simplefin.org/simplefin/create'
    ].join('\n'), 'the banner after the refused claim');
    await eventually(async () => (await banks.simplefinState()).claims, claimsBefore + 1, "the bridge's claims");
    await main.screenshot('dashboard-token-refused');
    await openSettings();
  });

  it('a wipe whose Plaid removals fail still deletes everything and locks, and names what stays linked', async () => {
    await banks.failRemoval(HARBOR);
    await main.clickButton('Delete All Data');
    await main.clickButton('Yes, delete everything');
    await main.waitForText('Unlock Tavolen');
    await main.waitForText('Some data could not be deleted: institutions still linked at Plaid: Harbor Credit Union; ' +
      'remove them in your Plaid account');
    await main.expectEval('return document.querySelector("main.settings-page") === null;', true, 'no settings page on the lock screen');
    await main.screenshot('wiped');
    // The lock screen names Harbor: the bank has answered its removal by now.
    assert.ok(!(await banks.plaidState()).removed_item_ids.includes(HARBOR));
    await assertWiped();
  });
});
