// Disconnecting an institution while "Sync now" is syncing it, in the real
// windows against the fake banks: the bank holds the sync's balance request,
// Settings' "Confirm" waits for that sync with its busy face and no way back
// (its "Cancel" disabled too), and once the bank answers the sync stops
// without writing, the institution goes, and neither its money nor a failure
// of that run is shown anywhere.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, startApp, waitUntil } from './lib/app.mjs';
import { HARBOR_CREDIT_UNION, balance, startFakeBanks } from './lib/fakes.mjs';
import { clickInRow, connectionRows, recordCommands, sentCommands } from './lib/pages.mjs';

const HARBOR = 'item-ins_harbor';
const SUMMIT = 'item-ins_summit';
const BOTH = '$13,050.75'; // Harbor's 2,450.75 and 9,100 with Summit's 1,500
const SUMMIT_ONLY = '$1,500.00';
// The app's log line once a disconnect waits for the running sync of its
// item (app/commands/settings/unlink.cpp).
const REMOVAL_WAITS = "Disconnect waits for the item's running sync to stop";

let banks;
let app;
let main;

const figure = () => main.eval('return document.querySelector("button.figure")?.textContent.trim() ?? null;');
const alerts = () => main.eval('return document.querySelectorAll("[role=alert]").length;');
const syncEnded = () => waitUntil(async () => !(await main.pageText()).includes('Syncing…'), 'the sync to end');
const rowNames = async () => (await connectionRows(main)).map((row) => row.name);
/** Waits for the reply to the first recorded `cmd`; resolves with its envelope. */
const replyTo = (cmd) =>
  waitUntil(async () => (await sentCommands(main)).find((c) => c.cmd === cmd && c.reply !== null)?.reply,
    `the reply to ${cmd}`);

async function syncNow() {
  await main.click('button.menu-button');
  await main.clickButton('Sync now');
}

before(async () => {
  banks = await startFakeBanks();
  await banks.addInstitution(HARBOR_CREDIT_UNION);
  await banks.addInstitution({
    institution_id: 'ins_summit',
    institution_name: 'Summit Bank',
    accounts: [{ account_id: 'summit-chk', name: 'Summit Checking', balances: balance(1500) }]
  });
  app = await startApp({ name: 'disconnect-during-sync', args: banks.appArgs() });
  main = await app.window('main');
  await main.waitFor('.sidebar nav[aria-label="Main navigation"]');
  for (const [id, name] of [['ins_harbor', 'Harbor Credit Union'], ['ins_summit', 'Summit Bank']]) {
    const linked = await main.invoke('exchange_public_token', { publicToken: `public-${id}`, institutionId: id, institutionName: name });
    assert.equal(linked.ok, true, JSON.stringify(linked));
  }
  // The links' own first syncs are over before the bank is made to hold anything.
  await app.waitForLog('Initial recurring sync completed', 2);
});
after(async () => {
  await app?.stop();
  await banks?.stop();
});

describe('disconnecting an institution while its sync runs', () => {
  it('"Sync now" counts both institutions', async () => {
    // A page change loads the dashboard with the linked accounts.
    await main.clickLink('Accounts');
    await main.waitForText('Summit Checking');
    await main.clickLink('Home');
    await main.waitFor('button.menu-button');
    await syncNow();
    await syncEnded();
    await eventually(figure, BOTH, 'the net worth');
    assert.equal(await alerts(), 0);
    await main.screenshot('01-dashboard-both');
  });

  it('"Confirm" waits, "Removing…", for the sync the bank holds, and the institution goes once the bank answers', async () => {
    await banks.holdPlaid(HARBOR, '/accounts/get');
    await recordCommands(main);
    await syncNow();
    await banks.waitHeld(HARBOR, '/accounts/get');

    await main.clickLink('Settings');
    await main.waitFor('main.settings-page');
    await main.waitForTextGone('Loading…');
    await clickInRow(main, 'Harbor Credit Union', 'Disconnect');
    await main.waitForText('Remove this institution?');
    await clickInRow(main, 'Harbor Credit Union', 'Confirm');
    // The disconnect under way: waiting for the sync, or, were it not to wait, at the bank already.
    await waitUntil(async () => app.logCount(REMOVAL_WAITS) > 0 || (await banks.plaidState()).requests['/item/remove'] > 0,
      'the disconnect to reach the sync it waits for');
    // Neither button calls the removal back.
    await eventually(async () => (await connectionRows(main))[0],
      { name: 'Harbor Credit Union', buttons: [['Removing…', true], ['Cancel', true]] }, 'the busy row');
    assert.deepEqual((await banks.plaidState()).removed_item_ids, [], 'nothing removed at the bank while the sync runs');
    await main.screenshot('02-settings-removing');

    assert.deepEqual(await banks.releasePlaid(HARBOR, '/accounts/get'), { released: 1 });
    await eventually(rowNames, ['Summit Bank'], 'the rows left');
    await main.waitForTextGone('Remove this institution?');
    // The held run: Summit synced, Harbor neither a success nor a failure.
    assert.deepEqual(await replyTo('sync_all'), { ok: true, value: { succeeded: 1, failed: 0, login_required_institutions: [] } });
    await syncEnded();
    // Nothing of Harbor's came back with the sync's late answer, and no sync asked the bank about it once removed.
    await eventually(async () => (await main.invoke('get_accounts')).value?.map((a) => a.name), ['Summit Checking'], 'the accounts');
    await eventually(async () => (await main.invoke('get_plaid_items')).value?.map((i) => i.item_id), [SUMMIT], 'the items');
    await eventually(async () => (await banks.plaidState()).removed_item_ids, [HARBOR], 'the items removed at the bank');
    assert.equal(app.logCount('ITEM_NOT_FOUND'), 0);
    await main.screenshot('03-settings-disconnected');
  });

  it('the dashboard and the accounts page count only what is left, and the next "Sync now" names no failure', async () => {
    await main.clickLink('Home');
    await main.waitFor('button.menu-button');
    assert.equal(await alerts(), 0);
    await syncNow();
    await syncEnded();
    await eventually(figure, SUMMIT_ONLY, 'the net worth');
    assert.equal(await alerts(), 0, 'no banner after the sync');
    assert.ok(!(await main.pageText()).includes('Harbor'));
    await main.screenshot('04-dashboard-without-harbor');

    await main.clickLink('Accounts');
    await main.waitForText('Summit Checking');
    await main.expectText('.summary .total', SUMMIT_ONLY);
    const text = await main.pageText();
    for (const gone of ['Harbor Credit Union', 'Everyday Checking', 'Rainy Day Savings']) assert.ok(!text.includes(gone), gone);
    await main.screenshot('05-accounts-without-harbor');
  });
});
