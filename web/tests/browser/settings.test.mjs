// The settings and about pages in Chromium with a scripted bridge, on
// Wednesday 12 March 2025 in New York.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { animationsDone, calls, commandNames, emitNative, overflowsRight, quiet, shot, startHarness } from './harness.mjs';
import { account } from './fixtures.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const institution = (over = {}) => ({
  item_id: 'item-1',
  institution_name: 'First Platypus Bank',
  account_count: 2,
  status: 'active',
  ...over
});

const ITEMS = [
  institution(),
  institution({ item_id: 'item-2', institution_name: 'Tartan Bank', account_count: 1, status: 'login_required' })
];
const SIMPLEFIN = [
  account({ id: 's1', source: 'simplefin', plaid_item_id: null, institution_name: 'Credit Union' }),
  account({ id: 's2', source: 'simplefin', plaid_item_id: null, institution_name: 'Credit Union' })
];

/** A settings page whose three start steps all answer. */
function settingsScript(over = {}) {
  return {
    get_onboarding_status: [{ value: true }],
    get_autolaunch_status: [{ value: false }],
    get_plaid_items: [{ value: ITEMS }],
    get_accounts: [{ value: [account(), ...SIMPLEFIN] }],
    ...over
  };
}

async function openSettings(script, { width = 1200, height = 900, loaded = true } = {}) {
  const opened = await harness.openPage('/settings', { script, width, height });
  await opened.page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
  if (loaded) await opened.page.waitForFunction(() => !document.body.innerText.includes('Loading…'));
  return opened;
}

const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();
const button = (page, name) => page.getByRole('button', { name, exact: true });
const launchSwitch = (page) => page.getByRole('switch', { name: 'Toggle launch at login' });
const row = (page, name) => page.locator('li.connection-row').filter({ hasText: name });
const ownLines = (consoleLines) =>
  consoleLines.filter((l) => l.startsWith('error: [tavolen] ')).map((l) => l.replace(/^error: /, ''));
const callsOf = async (page, cmd) => (await calls(page)).filter((c) => c.cmd === cmd);

describe('settings page start', () => {
  it('loads onboarding, launch at login, then both connection queries together, and draws every section', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      get_onboarding_status: [{ value: true, delayMs: 150 }],
      get_autolaunch_status: [{ value: true, delayMs: 150 }]
    }));
    assert.equal(await page.title(), 'Settings — Tavolen');
    const [names, times] = await page.evaluate(() => [window.__bridgeCalls.map((c) => c.cmd), window.__bridgeTimes]);
    const at = (cmd) => times[names.indexOf(cmd)];
    assert.ok(at('get_autolaunch_status') - at('get_onboarding_status') >= 140, 'launch status waits for onboarding');
    assert.ok(at('get_plaid_items') - at('get_autolaunch_status') >= 140, 'connections wait for launch status');
    assert.ok(Math.abs(at('get_accounts') - at('get_plaid_items')) < 50, 'the two connection queries run together');

    assert.deepEqual(await page.locator('main h2').allTextContents(), ['General', 'Appearance', 'Data Sources', 'Danger Zone']);
    assert.equal(await launchSwitch(page).getAttribute('aria-checked'), 'true');
    assert.ok(await launchSwitch(page).isEnabled());
    assert.equal(await text(page.locator('.status')), 'Plaid Connected');
    assert.deepEqual(
      await page.locator('li.connection-row').evaluateAll((rows) => rows.map((r) => r.innerText.replace(/\s+/g, ' ').trim())),
      [
        'First Platypus Bank 2 accounts Disconnect',
        'Tartan Bank 1 account Connection broken — re-authenticate Re-auth Disconnect',
        'SimpleFIN 2 accounts Connected Replace token'
      ]
    );
    assert.equal(await page.getByText('Set up SimpleFIN').count(), 0);
    assert.equal(await page.getByText('No linked institutions.').count(), 0);
    assert.equal(await page.getByText(
      'Permanently delete all Tavolen data — database, keyring entries, and Plaid connections.').count(), 1);
    // The back button is for narrow windows only: the sidebar leads home here.
    assert.ok(!(await page.getByRole('button', { name: 'Back to home' }).isVisible()));
    assert.deepEqual(await overflowsRight(page, 'main.settings-page'), []);
    await shot(page, 'settings-wide');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('at a phone\'s width shows the back button, which leads home', async () => {
    const { context, page, problems } = await openSettings(settingsScript(), { width: 375, height: 812 });
    const back = page.getByRole('button', { name: 'Back to home' });
    assert.ok(await back.isVisible());
    assert.deepEqual(await overflowsRight(page, 'main.settings-page'), []);
    await shot(page, 'settings-narrow');
    await back.click();
    await page.waitForURL((url) => url.pathname === '/');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('before the launch status answers the switch is off and disabled, and the list says "Loading…"', async () => {
    const { context, page } = await openSettings(settingsScript({ get_autolaunch_status: [{ pending: true }] }), { loaded: false });
    await page.getByText('Loading…').waitFor();
    assert.equal(await launchSwitch(page).getAttribute('aria-checked'), 'false');
    assert.ok(await launchSwitch(page).isDisabled());
    assert.ok(!(await commandNames(page)).includes('get_plaid_items'));
    await shot(page, 'settings-loading');
    await context.close();
  });

  it('failed start steps: "Not connected", an enabled switch, the load error with "Try again"', async () => {
    const { context, page, problems, consoleLines } = await openSettings(settingsScript({
      get_onboarding_status: [{ error: 'state mutex poisoned' }],
      get_autolaunch_status: [{ error: 'failed to query autolaunch status: Permission denied' }],
      get_plaid_items: [{ error: 'not authenticated' }, { error: 'not authenticated' }, { value: ITEMS }]
    }));
    await page.getByText('Unable to load connections — try again').waitFor();
    assert.equal(await text(page.locator('.status')), 'Plaid Not connected');
    assert.equal(await launchSwitch(page).getAttribute('aria-checked'), 'false');
    assert.ok(await launchSwitch(page).isEnabled());
    assert.equal(await page.getByText('Set up SimpleFIN').count(), 0, 'nothing of the list shows beside the error');
    assert.deepEqual(ownLines(consoleLines), [
      '[tavolen] getOnboardingStatus failed: state mutex poisoned',
      '[tavolen] getAutolaunchStatus failed: failed to query autolaunch status: Permission denied',
      '[tavolen] settings load failed: not authenticated'
    ]);
    await shot(page, 'settings-load-error');

    // A retry that fails again keeps saying so; the next one brings the list.
    await button(page, 'Try again').click();
    await page.getByText('Unable to load connections — try again').waitFor();
    assert.equal(await page.getByText('No linked institutions.').count(), 0);
    await button(page, 'Try again').click();
    await row(page, 'Tartan Bank').waitFor();
    assert.equal(await page.getByText('Unable to load connections — try again').count(), 0);
    assert.ok(ownLines(consoleLines).includes('[tavolen] refreshInstitutions failed: not authenticated'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('"Try again" shows "Loading…" in place of the error while it reloads', async () => {
    const { context, page } = await openSettings(settingsScript({
      get_accounts: [{ error: 'Database error: disk I/O error' }, { value: [], hold: 'reload' }]
    }));
    await button(page, 'Try again').click();
    await page.getByText('Loading…').waitFor();
    assert.equal(await page.getByText('Unable to load connections — try again').count(), 0);
    await page.evaluate(() => window.__bridgeRelease('reload'));
    await page.getByText('Tartan Bank').waitFor();
    await context.close();
  });
});

describe('launch at login', () => {
  it('turns on only once the command succeeds, and is disabled while it runs', async () => {
    const { context, page, problems } = await openSettings(settingsScript({ set_autolaunch: [{ value: null, hold: 'set' }] }));
    await launchSwitch(page).click();
    assert.equal(await launchSwitch(page).getAttribute('aria-checked'), 'false', 'not optimistic');
    assert.ok(await launchSwitch(page).isDisabled());
    await page.evaluate(() => window.__bridgeRelease('set'));
    await page.waitForFunction(() => document.querySelector('[role=switch]')?.getAttribute('aria-checked') === 'true');
    assert.ok(await launchSwitch(page).isEnabled());
    assert.deepEqual((await callsOf(page, 'set_autolaunch')).map((c) => c.args), [{ enabled: true }]);
    const knob = await page.locator('.switch .knob').evaluate(async (el) => {
      await Promise.all(el.getAnimations().map((a) => a.finished));
      return getComputedStyle(el).transform;
    });
    assert.match(knob, /matrix\(1, 0, 0, 1, 20, 0\)/);
    await shot(page, 'settings-launch-on');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a refused change leaves the switch where it was and shows nothing', async () => {
    const refusal = 'failed to enable autolaunch: Permission denied (os error 13)';
    const { context, page, consoleLines } = await openSettings(settingsScript({ set_autolaunch: [{ error: refusal }] }));
    const before = await page.locator('main').innerText();
    await launchSwitch(page).click();
    await page.waitForFunction(() => !document.querySelector('[role=switch]')?.disabled);
    assert.equal(await launchSwitch(page).getAttribute('aria-checked'), 'false');
    assert.equal(await page.locator('main').innerText(), before);
    assert.ok(ownLines(consoleLines).includes(`[tavolen] setAutolaunch failed: ${refusal}`));
    await context.close();
  });
});

describe('appearance', () => {
  it('marks the stored choice and applies and stores a new one', async () => {
    const { context, page, problems } = await openSettings(settingsScript());
    const active = () => page.locator('.theme.active').allInnerTexts();
    assert.deepEqual((await active()).map((t) => t.trim()), ['System']);
    await button(page, 'Dark').click();
    assert.deepEqual((await active()).map((t) => t.trim()), ['Dark']);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavolen-theme')), 'dark');
    await animationsDone(page); // the colour fade of the body
    await shot(page, 'settings-dark');
    await button(page, 'Light').click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.equal(await page.evaluate(() => localStorage.getItem('tavolen-theme')), 'light');
    assert.equal(await page.locator('.theme.active').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('linked institutions', () => {
  it('with nothing linked says so and offers the SimpleFIN set-up', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      get_plaid_items: [{ value: [] }],
      get_accounts: [{ value: [account()] }]
    }));
    assert.equal(await page.getByText('No linked institutions.').count(), 1);
    assert.equal(await page.getByText('Set up SimpleFIN').count(), 1);
    assert.ok(await page.getByRole('textbox', { name: 'Paste SimpleFIN setup token' }).isVisible());
    await shot(page, 'settings-nothing-linked');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('SimpleFIN accounts alone give only the SimpleFIN row', async () => {
    const { context, page } = await openSettings(settingsScript({
      get_plaid_items: [{ value: [] }],
      get_accounts: [{ value: [SIMPLEFIN[0]] }]
    }));
    assert.equal(await page.getByText('No linked institutions.').count(), 0);
    assert.deepEqual(await page.locator('li.connection-row').allInnerTexts().then((t) => t.map((s) => s.replace(/\s+/g, ' ').trim())),
      ['SimpleFIN 1 account Connected Replace token']);
    assert.equal(await page.getByText('Set up SimpleFIN').count(), 0);
    await context.close();
  });

  it('names and counts: "Unknown" for no name, 0 and 1 account, markup shown as text', async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>Evil</b> Bank';
    const { context, page, problems } = await openSettings(settingsScript({
      get_plaid_items: [{ value: [
        institution({ item_id: 'i-a', institution_name: null, account_count: 0 }),
        institution({ item_id: 'i-b', institution_name: markup, account_count: 1, status: 'login_required' }),
        institution({ item_id: 'i-c', institution_name: 'Weird Status Bank', status: 'ITEM_ERROR' })
      ] }],
      get_accounts: [{ value: [] }]
    }));
    assert.equal(await text(row(page, 'Unknown').locator('.connection')), 'Unknown 0 accounts');
    assert.equal(await row(page, 'Evil').locator('.name').textContent(), markup);
    assert.equal(await row(page, 'Evil').locator('.count').textContent(), '1 account');
    assert.equal(await page.locator('main img').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    // Only "login_required" shows the banner and the name in the error colour.
    assert.equal(await page.getByRole('alert').count(), 1);
    const color = (name) => row(page, name).locator('.name').evaluate((el) => getComputedStyle(el).color);
    assert.equal(await color('Evil'), 'rgb(255, 107, 107)');
    assert.notEqual(await color('Weird Status Bank'), 'rgb(255, 107, 107)');
    assert.equal(await row(page, 'Weird Status Bank').getByRole('button', { name: 'Re-auth' }).count(), 0);
    await shot(page, 'settings-names-and-counts');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('disconnecting', () => {
  it('asks first, moves the question to another item, cancels, and removes on "Confirm" with no way back', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      unlink_account: [{ value: null, hold: 'unlink' }],
      get_plaid_items: [{ value: ITEMS }, { value: [ITEMS[1]] }]
    }));
    await row(page, 'First Platypus').getByRole('button', { name: 'Disconnect' }).click();
    assert.equal(await row(page, 'First Platypus').getByText('Remove this institution?').count(), 1);
    await shot(page, 'settings-disconnect-confirm');
    await row(page, 'Tartan').getByRole('button', { name: 'Disconnect' }).click();
    assert.equal(await page.getByText('Remove this institution?').count(), 1);
    assert.equal(await row(page, 'Tartan').getByText('Remove this institution?').count(), 1);
    await row(page, 'Tartan').getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.getByText('Remove this institution?').count(), 0);

    await row(page, 'First Platypus').getByRole('button', { name: 'Disconnect' }).click();
    await row(page, 'First Platypus').getByRole('button', { name: 'Confirm' }).click();
    const removing = row(page, 'First Platypus').getByRole('button', { name: 'Removing…' });
    await removing.waitFor();
    assert.ok(await removing.isDisabled());
    assert.ok(await row(page, 'First Platypus').getByRole('button', { name: 'Cancel' }).isDisabled(),
      'a removal under way cannot be called back');
    await shot(page, 'settings-removing');
    // Another row's question leaves the removal under way as it is.
    await row(page, 'Tartan').getByRole('button', { name: 'Disconnect' }).click();
    assert.equal(await row(page, 'Tartan').getByText('Remove this institution?').count(), 1);
    assert.ok(await removing.isDisabled());
    assert.ok(await row(page, 'Tartan').getByRole('button', { name: 'Confirm' }).isDisabled());
    await page.evaluate(() => window.__bridgeRelease('unlink'));
    await page.waitForFunction(() => !document.body.innerText.includes('First Platypus Bank'));
    assert.deepEqual((await callsOf(page, 'unlink_account')).map((c) => c.args), [{ itemId: 'item-1' }]);
    assert.equal(await page.getByText('Remove this institution?').count(), 0);
    assert.equal((await callsOf(page, 'get_accounts')).length, 2, 'the lists reload after the removal');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a failed removal keeps the question open with an enabled "Confirm" and shows nothing', async () => {
    const { context, page, consoleLines } = await openSettings(settingsScript({
      unlink_account: [{ error: 'Database error: database is locked' }]
    }));
    await row(page, 'Tartan').getByRole('button', { name: 'Disconnect' }).click();
    const before = await page.locator('main').innerText();
    await row(page, 'Tartan').getByRole('button', { name: 'Confirm' }).click();
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Confirm' && !b.disabled));
    assert.equal(await page.locator('main').innerText(), before);
    assert.equal(await page.getByText('database is locked').count(), 0);
    assert.ok(ownLines(consoleLines).includes('[tavolen] unlinkAccount failed: Database error: database is locked'));
    assert.equal((await callsOf(page, 'get_plaid_items')).length, 1, 'nothing reloads');
    await shot(page, 'settings-disconnect-failed');
    await context.close();
  });
});

describe('re-authentication', () => {
  const TOKEN = 'link-sandbox-0a1b/2c+3d=';
  const LINK_URL = `https://cdn.plaid.com/link/v2/stable/link.html?token=${encodeURIComponent(TOKEN)}`;
  const reauthButton = (page) => row(page, 'Tartan').locator('button.reauth');

  it('lets the user out of "Opening…" with Cancel, and still confirms a late completion', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      create_plaid_update_link_token: [{ value: TOKEN }],
      get_plaid_items: [{ value: ITEMS }, { value: [ITEMS[0], { ...ITEMS[1], status: 'active' }] }]
    }));
    const cancel = row(page, 'Tartan').getByRole('button', { name: 'Cancel' });
    assert.equal(await cancel.count(), 0);
    await reauthButton(page).click();
    await cancel.waitFor();
    assert.equal(await text(reauthButton(page)), 'Opening…');
    await shot(page, 'settings-reauth-waiting-cancel');
    await cancel.click();
    assert.equal(await text(reauthButton(page)), 'Re-auth');
    assert.ok(await reauthButton(page).isEnabled());
    assert.equal(await reauthButton(page).getAttribute('aria-busy'), 'false');
    assert.equal(await cancel.count(), 0);
    await shot(page, 'settings-reauth-cancelled');

    // The user finished in the browser after all.
    await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
    await page.waitForFunction(() => document.querySelectorAll('[role=alert]').length === 0);
    assert.deepEqual((await callsOf(page, 'confirm_item_reauth')).map((c) => c.args), [{ itemId: 'item-2' }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('opens the Link page, waits for its own item, confirms and reloads so the banner goes', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      create_plaid_update_link_token: [{ value: TOKEN }],
      get_plaid_items: [{ value: ITEMS }, { value: [ITEMS[0], { ...ITEMS[1], status: 'active' }] }]
    }));
    // An event before any re-auth started is not a completion.
    await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
    await quiet(page);
    assert.equal((await callsOf(page, 'confirm_item_reauth')).length, 0);

    await reauthButton(page).click();
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'plugin:opener|open_url'));
    assert.deepEqual((await callsOf(page, 'create_plaid_update_link_token')).map((c) => c.args), [{ itemId: 'item-2' }]);
    assert.deepEqual((await callsOf(page, 'plugin:opener|open_url')).map((c) => c.args), [{ url: LINK_URL }]);
    assert.equal(await text(reauthButton(page)), 'Opening…');
    assert.ok(await reauthButton(page).isDisabled());
    assert.equal(await reauthButton(page).getAttribute('aria-busy'), 'true');
    await shot(page, 'settings-reauth-waiting');

    // Another item's completion, a payload without an item and a non-object change nothing.
    for (const payload of [{ item_id: 'item-1' }, {}, null, 'item-2', { item_id: ['item-2'] }]) {
      await emitNative(page, 'plaid-update-complete', payload);
    }
    await quiet(page);
    assert.equal((await callsOf(page, 'confirm_item_reauth')).length, 0);
    assert.equal(await text(reauthButton(page)), 'Opening…');

    await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
    await page.waitForFunction(() => document.querySelectorAll('[role=alert]').length === 0);
    assert.deepEqual((await callsOf(page, 'confirm_item_reauth')).map((c) => c.args), [{ itemId: 'item-2' }]);
    assert.equal(await row(page, 'Tartan').locator('.name.broken').count(), 0);
    // A repeated completion after the confirmation is ignored too.
    await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
    await quiet(page);
    assert.equal((await callsOf(page, 'confirm_item_reauth')).length, 1);
    await shot(page, 'settings-reauth-done');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a failed start shows the command\'s text under the banner and frees the button', async () => {
    const cases = [
      ['link token', { create_plaid_update_link_token: [{ error: 'Plaid create_update_link_token failed: Plaid network error: Could not connect to server' }] },
        'Plaid create_update_link_token failed: Plaid network error: Could not connect to server'],
      ['browser', { create_plaid_update_link_token: [{ value: TOKEN }], 'plugin:opener|open_url': [{ error: 'failed to open URL: no handler for https' }] },
        'failed to open URL: no handler for https']
    ];
    for (const [name, over, shown] of cases) {
      const { context, page, problems, consoleLines } = await openSettings(settingsScript(over));
      await reauthButton(page).click();
      await page.getByText(shown).waitFor();
      assert.equal(await text(reauthButton(page)), 'Re-auth', name);
      assert.ok(await reauthButton(page).isEnabled(), name);
      assert.ok(ownLines(consoleLines).includes(`[tavolen] createPlaidUpdateLinkToken failed: ${shown}`), name);
      // A completion after a failed start is not awaited.
      await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
      await quiet(page);
      assert.equal((await callsOf(page, 'confirm_item_reauth')).length, 0, name);
      await shot(page, `settings-reauth-failed-${name.replace(' ', '-')}`);
      assert.deepEqual(problems, [], name);
      await context.close();
    }
  });

  it('a refused confirmation shows its text, frees the button and keeps the banner', async () => {
    const refusal = 'DB error resetting item status: database is locked';
    const { context, page, consoleLines } = await openSettings(settingsScript({
      create_plaid_update_link_token: [{ value: TOKEN }],
      confirm_item_reauth: [{ error: refusal }]
    }));
    await reauthButton(page).click();
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'plugin:opener|open_url'));
    await emitNative(page, 'plaid-update-complete', { item_id: 'item-2' });
    await page.getByText(refusal).waitFor();
    assert.equal(await text(reauthButton(page)), 'Re-auth');
    assert.ok(await reauthButton(page).isEnabled());
    assert.equal(await page.getByRole('alert').count(), 1);
    assert.ok(ownLines(consoleLines).includes(`[tavolen] confirmItemReauth failed: ${refusal}`));
    await shot(page, 'settings-reauth-confirm-failed');
    await context.close();
  });

  it('every card listens: two broken items each confirm only their own', async () => {
    const both = [ITEMS[1], institution({ item_id: 'item-3', institution_name: 'Ocean Bank', status: 'login_required' })];
    const { context, page } = await openSettings(settingsScript({
      get_plaid_items: [{ value: both }],
      create_plaid_update_link_token: [{ value: TOKEN }]
    }));
    await row(page, 'Ocean').locator('button.reauth').click();
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'plugin:opener|open_url'));
    await emitNative(page, 'plaid-update-complete', { item_id: 'item-3' });
    await page.waitForFunction(() => window.__bridgeCalls.some((c) => c.cmd === 'confirm_item_reauth'));
    await quiet(page);
    assert.deepEqual((await callsOf(page, 'confirm_item_reauth')).map((c) => c.args), [{ itemId: 'item-3' }]);
    assert.equal(await text(reauthButton(page)), 'Re-auth', 'the other card never started');
    await context.close();
  });
});

describe('SimpleFIN token', () => {
  const field = (page, placeholder = 'Paste SimpleFIN setup token') => page.getByRole('textbox', { name: placeholder });
  const noSimplefin = (over = {}) => settingsScript({ get_accounts: [{ value: [account()] }], ...over });

  it('keeps "Connect" disabled for an empty or blank field', async () => {
    const { context, page } = await openSettings(noSimplefin());
    assert.ok(await button(page, 'Connect').isDisabled());
    await field(page).fill('   \t  ');
    assert.ok(await button(page, 'Connect').isDisabled());
    await field(page).press('Enter');
    await quiet(page);
    assert.equal((await callsOf(page, 'set_simplefin_token')).length, 0);
    await context.close();
  });

  it('saves the trimmed token; with no accounts yet the set-up form stays, now empty', async () => {
    const { context, page, problems } = await openSettings(noSimplefin({ set_simplefin_token: [{ value: null, hold: 'save' }] }));
    await field(page).fill('  aHR0cHM6Ly9icmlkZ2Uuc2ltcGxlZmluLm9yZy9jbGFpbS9hYmM=  ');
    await button(page, 'Connect').click();
    await button(page, 'Saving…').waitFor();
    assert.ok(await field(page).isDisabled());
    await shot(page, 'settings-token-saving');
    await page.evaluate(() => window.__bridgeRelease('save'));
    await button(page, 'Connect').waitFor();
    assert.deepEqual((await callsOf(page, 'set_simplefin_token')).map((c) => c.args),
      [{ setupToken: 'aHR0cHM6Ly9icmlkZ2Uuc2ltcGxlZmluLm9yZy9jbGFpbS9hYmM=' }]);
    assert.equal(await field(page).inputValue(), '');
    assert.equal(await page.getByText('Set up SimpleFIN').count(), 1);
    assert.equal((await callsOf(page, 'get_accounts')).length, 2, 'the lists reload after the save');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows the command\'s text for each bad token, however long, inside the column', async () => {
    const long = 'A'.repeat(100 * 1024);
    const cases = [
      ['not-base64', 'not a token!', 'SimpleFIN: invalid setup token: invalid base64 symbol at offset 3'],
      ['http', 'aHR0cDovL2JyaWRnZS5leGFtcGxlLmNvbS9jbGFpbQ==', 'SimpleFIN: invalid setup token: the claim URL is not an https address'],
      ['100KiB', long, `SimpleFIN: invalid setup token: the claim URL is not a URL: ${'x'.repeat(2000)}`]
    ];
    for (const [name, token, refusal] of cases) {
      const { context, page, problems, consoleLines } = await openSettings(noSimplefin({ set_simplefin_token: [{ error: refusal }] }));
      await field(page).fill(token);
      await button(page, 'Connect').click();
      await page.locator('.token-form .error-text').waitFor();
      assert.equal(await page.locator('.token-form .error-text').textContent(), refusal, name);
      assert.equal((await callsOf(page, 'set_simplefin_token'))[0].args.setupToken, token, name);
      assert.equal(await field(page).inputValue(), token, `${name}: the field keeps the text to correct`);
      assert.ok(await field(page).isEnabled(), name);
      assert.ok(ownLines(consoleLines).includes(`[tavolen] setSimplefinToken failed: ${refusal}`), name);
      assert.deepEqual(await overflowsRight(page, 'main.settings-page'), [], name);
      await shot(page, `settings-token-${name}`);
      assert.deepEqual(problems, [], name);
      await context.close();
    }
  });

  it('replaces the token from the SimpleFIN row; "Cancel" closes and clears the form', async () => {
    const { context, page, problems } = await openSettings(settingsScript({
      set_simplefin_token: [{ error: 'Keychain write failed: the collection is locked' }, { value: null }]
    }));
    await button(page, 'Replace token').click();
    const replace = field(page, 'Paste new SimpleFIN setup token');
    assert.ok(await button(page, 'Submit').isDisabled());
    await replace.fill('aHR0cHM6Ly9icmlkZ2Uuc2ltcGxlZmluLm9yZy9jbGFpbS9hYmM=');
    await button(page, 'Submit').click();
    await page.getByText('Keychain write failed: the collection is locked').waitFor();
    await shot(page, 'settings-replace-failed');
    await button(page, 'Cancel').click();
    assert.equal(await replace.count(), 0);
    await button(page, 'Replace token').click();
    assert.equal(await replace.inputValue(), '');
    assert.equal(await page.getByText('Keychain write failed').count(), 0);
    await replace.fill('aHR0cHM6Ly9icmlkZ2Uuc2ltcGxlZmluLm9yZy9jbGFpbS9uZXc=');
    await button(page, 'Submit').click();
    await button(page, 'Replace token').waitFor();
    assert.equal(await replace.count(), 0);
    assert.equal((await callsOf(page, 'set_simplefin_token')).length, 2);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('danger zone', () => {
  it('goes idle → confirming → deleting; a failure comes back with its text, "Cancel" clears it', async () => {
    const refusal = 'failed to remove /home/u/.local/share/com.tavolen.app/tavolen.db: Permission denied (os error 13)';
    const { context, page, problems, consoleLines } = await openSettings(settingsScript({
      wipe_all_data: [{ error: refusal, hold: 'wipe' }]
    }));
    await button(page, 'Delete All Data').click();
    await page.getByText('This cannot be undone. All accounts, transactions, and credentials will be erased.').waitFor();
    assert.equal(await button(page, 'Delete All Data').count(), 0);
    await shot(page, 'settings-wipe-confirm');
    await button(page, 'Yes, delete everything').click();
    await page.getByText('Deleting…').waitFor();
    assert.equal(await button(page, 'Yes, delete everything').count(), 0);
    await shot(page, 'settings-wipe-deleting');
    await page.evaluate(() => window.__bridgeRelease('wipe'));
    await page.getByText(refusal).waitFor();
    assert.ok(await button(page, 'Yes, delete everything').isVisible());
    assert.ok(ownLines(consoleLines).includes(`[tavolen] wipeAllData failed: ${refusal}`));
    await shot(page, 'settings-wipe-failed');
    await page.locator('section.danger').getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.getByText(refusal).count(), 0);
    await button(page, 'Delete All Data').click();
    assert.equal(await page.getByText(refusal).count(), 0, 'a new confirmation starts without the old error');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a finished wipe shows the lock screen', async () => {
    const { context, page, problems } = await openSettings(settingsScript());
    await button(page, 'Delete All Data').click();
    await button(page, 'Yes, delete everything').click();
    await page.getByRole('button', { name: 'Unlock Tavolen' }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Settings' }).count(), 0);
    assert.deepEqual(await commandNames(page).then((n) => n.filter((c) => c === 'wipe_all_data')), ['wipe_all_data']);
    await shot(page, 'settings-wiped-lock-screen');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('a wipe that ended the session but left something', () => {
  const LEFT = 'Some data could not be deleted: keyring items db_key, plaid_client_id, plaid_secret, plaid_env, ' +
    'simplefin_token (the keyring is not available); delete them with your keyring manager; institutions still ' +
    'linked at Plaid: Harbor Credit Union; remove them in your Plaid account';
  const leftovers = (page) => page.getByRole('alert').filter({ hasText: LEFT });
  // The session answers unlocked until the wipe, locked after it.
  const lockedByWipe = (over = {}) => settingsScript({
    is_authenticated: [{ value: true }, { value: false }],
    wipe_all_data: [{ error: LEFT }],
    ...over
  });

  it('shows the lock screen with what stayed, asks nothing of the deleted store, and "Dismiss" clears it', async () => {
    for (const size of [{ name: 'wide', width: 1200, height: 900 }, { name: 'narrow', width: 375, height: 812 }]) {
      const { context, page, problems, consoleLines } = await openSettings(lockedByWipe(), size);
      await button(page, 'Delete All Data').click();
      await button(page, 'Yes, delete everything').click();
      await button(page, 'Unlock Tavolen').waitFor();
      await leftovers(page).waitFor();
      assert.equal(await page.getByRole('heading', { name: 'Settings' }).count(), 0);
      assert.equal(await page.locator('nav').count(), 0, 'no shell around a page of the deleted store');
      await quiet(page);
      const names = await commandNames(page);
      assert.deepEqual(names.slice(names.indexOf('wipe_all_data')), ['wipe_all_data', 'is_authenticated']);
      assert.ok(ownLines(consoleLines).includes(`[tavolen] wipeAllData failed: ${LEFT}`));
      assert.ok(await button(page, 'Unlock Tavolen').isEnabled());
      assert.deepEqual(await overflowsRight(page, '.card'), []);
      await animationsDone(page);
      await shot(page, `settings-wipe-partial-lock-screen-${size.name}`);

      await button(page, 'Dismiss').click();
      assert.equal(await leftovers(page).count(), 0);
      assert.ok(await button(page, 'Unlock Tavolen').isEnabled());
      await shot(page, `settings-wipe-partial-dismissed-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('keeps what stayed through a failed unlock, and drops it once unlocked', async () => {
    const cancelled = 'Authentication was cancelled';
    const { context, page, problems } = await openSettings(lockedByWipe({
      unlock_app: [{ error: cancelled }, { value: true }],
      lock_app: [{ value: null }]
    }));
    await button(page, 'Delete All Data').click();
    await button(page, 'Yes, delete everything').click();
    await leftovers(page).waitFor();
    await button(page, 'Unlock Tavolen').click();
    await page.getByText(cancelled).waitFor();
    assert.equal(await leftovers(page).count(), 1, 'still shown after a failed unlock');
    await animationsDone(page);
    await shot(page, 'settings-wipe-partial-unlock-failed');

    await button(page, 'Unlock Tavolen').click();
    // The route stays: the settings page of the new, empty store.
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    await page.getByRole('link', { name: 'Home' }).first().click();
    await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await button(page, 'Unlock Tavolen').waitFor();
    assert.equal(await leftovers(page).count(), 0, 'gone after the unlock');
    await shot(page, 'settings-wipe-partial-after-unlock-signed-out');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('stays on the confirmation when the session is still unlocked after the refusal', async () => {
    const refusal = 'failed to resolve app_data_dir: neither XDG_DATA_HOME nor HOME is set to an absolute path';
    const { context, page, problems } = await openSettings(settingsScript({ wipe_all_data: [{ error: refusal }] }));
    await button(page, 'Delete All Data').click();
    await button(page, 'Yes, delete everything').click();
    await page.locator('section.danger').getByText(refusal).waitFor();
    assert.ok(await button(page, 'Yes, delete everything').isVisible());
    assert.equal(await button(page, 'Unlock Tavolen').count(), 0);
    assert.deepEqual((await commandNames(page)).slice(-2), ['wipe_all_data', 'is_authenticated']);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('about page', () => {
  it('shows the card with the logo, the three sections and "← Back", and calls no command', async () => {
    for (const size of [{ name: 'wide', width: 1200, height: 800 }, { name: 'narrow', width: 375, height: 812 }]) {
      const { context, page, problems } = await harness.openPage('/about', size);
      await page.locator('main.about-page h1').waitFor();
      assert.equal(await page.title(), 'About — Tavolen');
      assert.equal(await page.locator('article').getByRole('img', { name: 'Tavolen' }).count(), 1);
      assert.equal(await page.getByText('Your finances, clearly.').count(), 1);
      assert.deepEqual(await page.locator('article h2').allTextContents(), ['Vision', 'Philosophy', 'Data promise']);
      assert.equal(await page.locator('article section p').nth(1).textContent(),
        'Designed for the "aware avoider" — someone who knows money matters but finds financial anxiety paralyzing. Tavolen is calm and honest, not demanding. No guilt. No judgment. No streak to maintain. Just a clear picture of where your money went, once a week.');
      assert.ok((await page.locator('article section p').nth(2).textContent()).endsWith(
        'it never stores your bank credentials and your financial data never leaves your computer. Encrypted at rest, protected by your system login.'));
      assert.deepEqual((await commandNames(page)).filter((c) => !['is_authenticated', 'plugin:app|page_loaded', 'plugin:updater|check'].includes(c)), []);
      assert.deepEqual(await overflowsRight(page, 'article'), []);
      await shot(page, `about-${size.name}`);
      if (size.name === 'narrow') {
        await page.getByRole('link', { name: '← Back' }).click();
        await page.waitForURL((url) => url.pathname === '/');
      }
      assert.deepEqual(problems, []);
      await context.close();
    }
  });
});
