// The accounts page and the bank-link flow in Chromium with a scripted bridge,
// on Wednesday 12 March 2025 in New York, at a phone's size and at the main
// window's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, animationsDone, calls, commandNames, emitNative, overflowsRight, quiet, shot, startHarness } from './harness.mjs';
import { ACCOUNTS, FEED_QUERIES, account, feedScript } from './fixtures.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const OPEN_URL = 'plugin:opener|open_url';
const LINK_TOKEN = 'link-sandbox-8f2/+token &more';
const LINK_URL = 'https://cdn.plaid.com/link/v2/stable/link.html?token=link-sandbox-8f2%2F%2Btoken%20%26more';
const UNSOLICITED = '[tavolen] ignoring unsolicited plaid-link-complete';
const COMPLETION = { institution_id: 'ins_109508', institution_name: 'First Platypus Bank', public_token: 'public-sandbox-1234' };

/** Accounts at three institutions, as get_accounts orders them: no institution first. */
const MIXED = [
  account({ id: 'o1', name: 'Cash Envelope', institution_name: null, type: 'other', subtype: null, mask: null, current_balance: 80, updated_at: '2025-03-10T09:00:00+00:00' }),
  ...ACCOUNTS,
  account({ id: 'o2', name: 'Brokerage', institution_name: 'Other', type: 'investment', subtype: 'brokerage', mask: '9912', current_balance: null, updated_at: '2025-03-11T09:00:00+00:00' })
];

async function openAccounts(script, size = SIZES[1]) {
  const opened = await harness.openPage('/accounts', { script, width: size.width, height: size.height });
  await opened.page.getByRole('heading', { name: 'Accounts', level: 1 }).waitFor();
  await settled(opened.page);
  return opened;
}

// The placeholders are gone and every answer sent has been taken: a reload
// keeps the list up, so the placeholders alone do not say it has ended.
const settled = async (page) => {
  await page.waitForFunction(() => !document.querySelector('[aria-label="Loading accounts"]'));
  await quiet(page);
};
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();
const texts = async (locator) => (await locator.allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
const groupNames = (page) => page.locator('.group-name').allTextContents();
const linkButton = (page, name) => page.getByRole('button', { name });
const countOf = async (page, cmd) => (await commandNames(page)).filter((c) => c === cmd).length;
const waitForCalls = (page, cmd, n) =>
  page.waitForFunction(([cmd, n]) => window.__bridgeCalls.filter((c) => c.cmd === cmd).length >= n, [cmd, n]);

describe('accounts page', () => {
  for (const size of SIZES) {
    it(`lists the accounts by institution under the total at ${size.width} × ${size.height}`, async () => {
      const { context, page, problems } = await openAccounts({ get_accounts: [{ value: MIXED }] }, size);
      // Net worth: cash 80, checking 1,200, savings 500 and the brokerage's available 1,000 (it
      // has no current balance), less the card's 310.25 owed.
      assert.equal(await text(page.locator('.total')), '$2,469.75');
      assert.equal(await text(page.locator('.updated')), 'Net worth · Updated Mar 12');
      // "Other" holds the account without an institution and the one named "Other"; groups keep first appearance.
      assert.deepEqual(await groupNames(page), ['Other', 'First Platypus Bank', 'Tartan Bank']);
      assert.deepEqual(await texts(page.locator('.group-head')), [
        'Other Last synced Mar 11', 'First Platypus Bank Last synced Mar 12', 'Tartan Bank Last synced Mar 12'
      ]);
      assert.deepEqual(await texts(page.locator('.group .account')), [
        'C Cash Envelope Other $80.00',
        'O Other Brokerage Investment (brokerage) ···9912 —',
        'F First Platypus Bank Everyday Checking Depository (checking) ···0000 $1,200.00',
        'F First Platypus Bank Savings Depository (savings) ···0000 $500.00',
        'T Tartan Bank Platinum Card Credit (credit card) ···0000 $310.25'
      ]);
      assert.ok(await linkButton(page, 'Add another account').isEnabled());
      assert.equal(await page.getByRole('button', { name: 'Connect your bank' }).count(), 0);
      await shot(page, `accounts-list-${size.name}`);
      assert.deepEqual(await overflowsRight(page, '.column'), []);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('draws each card as laid out: avatar colour and initial, lines, balance', async () => {
    const cards = [
      account({ id: 'c1', institution_name: 'Ally', name: 'Ally' }),
      account({ id: 'c2', institution_name: 'ally', name: 'Joint', subtype: null, mask: null }),
      account({ id: 'c3', institution_name: '  zen bank', name: 'Zen Saver', current_balance: -42.5 })
    ];
    const { context, page, problems } = await openAccounts({ get_accounts: [{ value: cards }] });
    const avatars = page.locator('.avatar');
    assert.deepEqual(await avatars.allTextContents(), ['A', 'A', 'Z']);
    assert.deepEqual(await avatars.evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor)), [
      'rgb(160, 181, 176)', // "A", code 65: entry 5
      'rgb(163, 184, 194)', // "a", code 97: entry 1
      'rgb(181, 191, 163)' // a space, code 32: entry 2
    ]);
    const box = await avatars.first().boundingBox();
    // Layout sizes come back as floats (35.99998 on a loaded run); a hundredth of a pixel is no size.
    assert.deepEqual([box.width, box.height].map((v) => Math.round(v * 100) / 100), [36, 36]);
    // The institution's own name once; a null subtype and mask leave only the type.
    assert.deepEqual(await texts(page.locator('.account')), [
      'A Ally Depository (checking) ···0000 $1,200.00',
      'A ally Joint Depository $1,200.00',
      'Z zen bank Zen Saver Depository (checking) ···0000 -$42.50'
    ]);
    assert.equal(await page.locator('.account .name').count(), 2);
    const style = await page.locator('.account').first().evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.paddingTop, s.paddingLeft, s.borderLeftWidth, s.borderLeftColor, s.gap];
    });
    assert.deepEqual(style, ['12px', '16px', '3px', 'rgba(0, 0, 0, 0)', '12px']);
    await page.locator('.account').first().hover();
    await animationsDone(page);
    assert.equal(await page.locator('.account').first().evaluate((el) => getComputedStyle(el).borderLeftColor), 'rgb(45, 91, 255)');
    await shot(page, 'accounts-cards-hover');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows three placeholders while loading', async () => {
    for (const size of SIZES) {
      const { context, page, problems } = await harness.openPage('/accounts', {
        script: { get_accounts: [{ pending: true }] }, width: size.width, height: size.height
      });
      const status = page.getByRole('status', { name: 'Loading accounts' });
      await status.waitFor();
      assert.equal(await status.getAttribute('aria-busy'), 'true');
      const blocks = await status.locator('.skeleton-block').evaluateAll((els) => els.map((e) => e.getBoundingClientRect()));
      assert.deepEqual(blocks.map((b) => b.height), [72, 72, 72]);
      assert.equal(blocks[1].top - blocks[0].bottom, 8);
      await shot(page, `accounts-loading-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows the failure with "Try again", which loads again through the placeholders', async () => {
    for (const size of SIZES) {
      const script = { get_accounts: [{ error: 'Database error: database is locked' }, { value: ACCOUNTS, hold: 'reload' }] };
      const { context, page, problems, consoleLines } = await openAccounts(script, size);
      assert.ok(await page.getByText('Unable to load accounts — sync your accounts and try again').isVisible());
      assert.ok(consoleLines.includes('error: [tavolen] accounts failed: Database error: database is locked'));
      assert.equal(await page.locator('.account').count(), 0);
      await shot(page, `accounts-error-${size.name}`);
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.getByRole('status', { name: 'Loading accounts' }).waitFor();
      await page.evaluate(() => window.__bridgeRelease('reload'));
      await page.locator('.account').first().waitFor();
      assert.equal(await page.locator('.account').count(), 3);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows the full empty state when there are no accounts', async () => {
    for (const size of SIZES) {
      const { context, page, problems } = await openAccounts({ get_accounts: [{ value: [] }] }, size);
      assert.ok(await page.getByRole('heading', { name: 'No accounts connected yet' }).isVisible());
      assert.ok(await page.getByText('Connect your bank to see balances, track spending, and understand your financial picture.').isVisible());
      assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
      assert.equal(await page.locator('.summary').count(), 0);
      assert.equal(await linkButton(page, 'Add another account').count(), 0);
      await shot(page, `accounts-empty-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows markup, long and missing values as plain text without breaking the column', async () => {
    const markup = '<img src=x onerror="window.__pwned=1"><b>Bank</b>';
    const long = 'Very Long Credit Union '.repeat(22).slice(0, 499) + 'X';
    const odd = [
      account({ id: 'b1', institution_name: '', name: 'No Name Checking', current_balance: null, mask: null, updated_at: '' }),
      account({ id: 'b2', institution_name: markup, name: long, mask: '<i>1</i>' }),
      account({ id: 'b3', institution_name: long, name: long, current_balance: 1e9, subtype: long })
    ];
    for (const size of SIZES) {
      const { context, page, problems } = await openAccounts({ get_accounts: [{ value: odd }] }, size);
      assert.deepEqual(await groupNames(page), ['', markup, long]);
      // The empty institution has no sync date to show, and an avatar without a palette colour.
      assert.deepEqual(await texts(page.locator('.group-head')), ['', `${markup} Last synced Mar 12`, `${long} Last synced Mar 12`]);
      assert.equal(await page.locator('.account .avatar').first().textContent(), '?');
      assert.equal(await page.locator('.account .balance').first().textContent().then((t) => t.trim()), '—');
      assert.equal(await page.locator('.account .mask').nth(0).textContent(), '···<i>1</i>');
      assert.equal(await page.locator('.account img, .account b, .account i, .group img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      // The account without a current balance counts its available 1,000.
      assert.equal(await text(page.locator('.total')), '$1,000,002,200.00');
      assert.deepEqual(await overflowsRight(page, '.column'), []);
      await shot(page, `accounts-bad-input-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });
});

describe('bank-link flow', () => {
  const linkScript = (over = {}) => ({
    get_accounts: [{ value: [] }],
    create_plaid_link_token: [{ value: LINK_TOKEN }],
    [OPEN_URL]: [{ value: null }],
    ...over
  });

  it('links from the full empty state: Link page, exchange, reload, follow-up sync, reload', async () => {
    const linked = [account({ id: 'n1' }), account({ id: 'n2', name: 'Savings', subtype: 'savings', mask: '1111' })];
    const script = linkScript({
      get_accounts: [{ value: [] }, { value: linked }, { value: linked, hold: 'reload' }],
      exchange_public_token: [{ value: linked, delayMs: 200 }],
      sync_all: [{ value: { succeeded: 1, failed: 0, login_required_institutions: [] }, hold: 'sync', delayMs: 1500 }]
    });
    for (const size of SIZES) {
      const { context, page, problems } = await openAccounts(script, size);
      await linkButton(page, 'Connect your bank').click();
      await waitForCalls(page, OPEN_URL, 1);
      const busy = linkButton(page, 'Linking…');
      await busy.waitFor();
      assert.ok(await busy.isDisabled());
      assert.deepEqual((await calls(page)).find((c) => c.cmd === OPEN_URL).args, { url: LINK_URL });
      assert.deepEqual((await calls(page)).find((c) => c.cmd === 'create_plaid_link_token').args, {});
      await shot(page, `link-waiting-${size.name}`);

      await emitNative(page, 'plaid-link-complete', COMPLETION);
      await waitForCalls(page, 'sync_all', 1);
      assert.deepEqual((await calls(page)).find((c) => c.cmd === 'exchange_public_token').args, {
        publicToken: 'public-sandbox-1234', institutionId: 'ins_109508', institutionName: 'First Platypus Bank', selectedAccountIds: []
      });
      // The list and a new compact button are back while the sync still runs.
      await linkButton(page, 'Add another account').waitFor();
      await page.locator('.account').nth(1).waitFor();
      assert.equal(await countOf(page, 'get_accounts'), 2, JSON.stringify([size.name, await commandNames(page)]));
      await shot(page, `link-linked-syncing-${size.name}`);
      // The answer's delay starts at the release, so the last reload still trails the sync by it.
      await page.evaluate(() => window.__bridgeRelease('sync'));
      await waitForCalls(page, 'get_accounts', 3);
      // The reload after the sync keeps the list up instead of the placeholders.
      assert.equal(await page.getByRole('status', { name: 'Loading accounts' }).count(), 0);
      assert.equal(await page.locator('.account').count(), 2);
      assert.ok(await page.getByText('First Platypus Bank').first().isVisible());
      await shot(page, `link-reloading-after-sync-${size.name}`);
      await page.evaluate(() => window.__bridgeRelease('reload'));
      await settled(page);
      const names = await commandNames(page);
      assert.deepEqual(names.slice(names.indexOf('create_plaid_link_token')), [
        'create_plaid_link_token', OPEN_URL, 'exchange_public_token', 'get_accounts', 'sync_all', 'get_accounts'
      ]);
      const times = await page.evaluate(() => window.__bridgeTimes);
      const syncAt = times[names.indexOf('sync_all')];
      assert.ok(times[names.lastIndexOf('get_accounts')] - syncAt >= 1400, 'the last reload waits for the sync');
      assert.equal(await page.locator('.account').count(), 2);
      assert.ok(await linkButton(page, 'Add another account').isEnabled());
      await shot(page, `link-done-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('links from the compact button under the list', async () => {
    const more = [...ACCOUNTS, account({ id: 'n9', institution_name: 'Gingham Bank', name: 'Checking' })];
    const script = linkScript({ get_accounts: [{ value: ACCOUNTS }, { value: more }], exchange_public_token: [{ value: [more[3]] }] });
    const { context, page, problems } = await openAccounts(script, SIZES[0]);
    await linkButton(page, 'Add another account').click();
    await linkButton(page, 'Linking…').waitFor();
    await shot(page, 'link-compact-waiting-narrow');
    await emitNative(page, 'plaid-link-complete', { ...COMPLETION, institution_id: 'ins_4', institution_name: 'Gingham Bank' });
    await waitForCalls(page, 'get_accounts', 3);
    await settled(page);
    assert.deepEqual(await groupNames(page), ['First Platypus Bank', 'Tartan Bank', 'Gingham Bank']);
    assert.ok(await linkButton(page, 'Add another account').isEnabled());
    await shot(page, 'link-compact-done-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('names a failed start, clears it on the next click and shows the next failure', async () => {
    const script = linkScript({
      create_plaid_link_token: [{ error: 'Plaid not configured' }, { value: LINK_TOKEN, hold: 'token' }],
      [OPEN_URL]: [{ error: 'URL not allowed: https://cdn.plaid.com/...' }]
    });
    for (const size of SIZES) {
      const { context, page, problems } = await openAccounts(script, size);
      await linkButton(page, 'Connect your bank').click();
      const reach = page.getByText("Couldn't reach Plaid — check your connection and try again.");
      await reach.waitFor();
      assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
      assert.equal(await page.getByText('Plaid not configured').count(), 0);
      await shot(page, `link-no-token-${size.name}`);

      await linkButton(page, 'Connect your bank').click();
      await linkButton(page, 'Linking…').waitFor();
      assert.equal(await reach.count(), 0, 'the click removes the old error before the token arrives');
      await page.evaluate(() => window.__bridgeRelease('token'));
      await page.getByText('Failed to open bank connection. Please try again.').waitFor();
      assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
      await shot(page, `link-open-failed-${size.name}`);
      // A start that failed leaves no flow to complete.
      await emitNative(page, 'plaid-link-complete', COMPLETION);
      await quiet(page);
      assert.equal(await countOf(page, 'exchange_public_token'), 0);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('turns the exchange\'s refusals into their texts, and the button is usable again', async () => {
    const cases = [
      ['DUPLICATE_INSTITUTION:First Platypus Bank', 'First Platypus Bank is already connected. Disconnect it first if you want to re-link.', 'duplicate'],
      ['DUPLICATE_INSTITUTION:', ' is already connected. Disconnect it first if you want to re-link.', 'duplicate-unnamed'],
      ['DUPLICATE_INSTITUTION:<b>Bank</b> DUPLICATE_INSTITUTION:', '<b>Bank</b> DUPLICATE_INSTITUTION: is already connected. Disconnect it first if you want to re-link.', 'duplicate-markup'],
      ['Plaid exchange_public_token failed: Plaid API error (HTTP 400): INVALID_PUBLIC_TOKEN - bad', 'Failed to link bank account. Please try again.', 'exchange-failed']
    ];
    for (const [rejection, shown, name] of cases) {
      const { context, page, problems } = await openAccounts(linkScript({ exchange_public_token: [{ error: rejection }] }), SIZES[0]);
      await linkButton(page, 'Connect your bank').click();
      await linkButton(page, 'Linking…').waitFor();
      await emitNative(page, 'plaid-link-complete', COMPLETION);
      const error = page.locator('.empty .error');
      await error.waitFor();
      assert.equal(await error.textContent(), shown);
      assert.equal(await page.locator('.empty b').count(), 0);
      assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
      assert.equal(await countOf(page, 'sync_all'), 0);
      assert.equal(await countOf(page, 'get_accounts'), 1);
      await shot(page, `link-${name}-narrow`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('ignores a completion that no flow of its own asked for, and a second one for the same flow', async () => {
    const { context, page, problems, consoleLines } = await openAccounts(linkScript({ exchange_public_token: [{ value: [] }] }));
    await emitNative(page, 'plaid-link-complete', { ...COMPLETION, public_token: 'public-forged' });
    await quiet(page);
    assert.equal(await countOf(page, 'exchange_public_token'), 0);
    assert.ok(consoleLines.includes(`warning: ${UNSOLICITED}`));
    assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
    await shot(page, 'link-forged-ignored');

    await linkButton(page, 'Connect your bank').click();
    await waitForCalls(page, OPEN_URL, 1);
    // Both at once, before the first exchange answers and the page reloads.
    await page.evaluate(([first, second]) => {
      for (const payload of [first, second]) {
        window.dispatchEvent(new CustomEvent('tavolen:event', { detail: { event: 'plaid-link-complete', payload } }));
      }
    }, [COMPLETION, { ...COMPLETION, public_token: 'public-replayed' }]);
    await waitForCalls(page, 'sync_all', 1);
    await quiet(page);
    const exchanges = (await calls(page)).filter((c) => c.cmd === 'exchange_public_token');
    assert.deepEqual(exchanges.map((c) => c.args.publicToken), ['public-sandbox-1234']);
    assert.equal(consoleLines.filter((l) => l === `warning: ${UNSOLICITED}`).length, 2);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('exchanges a completion whose payload lacks the institution', async () => {
    const { context, page, problems } = await openAccounts(linkScript({ exchange_public_token: [{ value: [] }] }));
    await linkButton(page, 'Connect your bank').click();
    await waitForCalls(page, OPEN_URL, 1);
    await emitNative(page, 'plaid-link-complete', { public_token: 'public-bare' });
    await waitForCalls(page, 'exchange_public_token', 1);
    assert.deepEqual((await calls(page)).find((c) => c.cmd === 'exchange_public_token').args, {
      publicToken: 'public-bare', institutionId: null, institutionName: null, selectedAccountIds: []
    });
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('finishes on the accounts page a flow started on the dashboard', async () => {
    const linked = [account({ id: 'n1' })];
    const script = {
      ...feedScript({ get_accounts: [{ value: [] }, { value: [] }, { value: linked }] }),
      create_plaid_link_token: [{ value: LINK_TOKEN }],
      [OPEN_URL]: [{ value: null }],
      exchange_public_token: [{ value: linked }]
    };
    const { context, page, problems } = await harness.openPage('/', { script });
    await linkButton(page, 'Connect your bank').click();
    await linkButton(page, 'Linking…').waitFor();
    await shot(page, 'link-dashboard-waiting');
    await page.getByRole('link', { name: 'Accounts' }).first().click();
    await page.waitForURL(/\/accounts$/);
    await settled(page);
    // A new empty state: idle, but the flow is still this web view's.
    assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
    await emitNative(page, 'plaid-link-complete', COMPLETION);
    await waitForCalls(page, 'sync_all', 1);
    await page.locator('.account').first().waitFor();
    await settled(page);
    assert.equal(await countOf(page, 'exchange_public_token'), 1);
    assert.equal(await countOf(page, 'create_plaid_link_token'), 1);
    await shot(page, 'link-dashboard-finished-on-accounts');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('lets the user out of a flow left in the browser with Cancel, and still exchanges it later', async () => {
    const linked = [account({ id: 'n1' })];
    for (const size of SIZES) {
      const script = linkScript({ get_accounts: [{ value: [] }, { value: linked }], exchange_public_token: [{ value: linked }] });
      const { context, page, problems } = await openAccounts(script, size);
      assert.equal(await linkButton(page, 'Cancel').count(), 0, 'no Cancel while idle');
      await linkButton(page, 'Connect your bank').click();
      await linkButton(page, 'Linking…').waitFor();
      const cancel = linkButton(page, 'Cancel');
      await cancel.waitFor();
      await shot(page, `link-waiting-cancel-${size.name}`);
      await cancel.click();
      assert.ok(await linkButton(page, 'Connect your bank').isEnabled());
      assert.equal(await cancel.count(), 0);
      await shot(page, `link-cancelled-${size.name}`);

      // The user finishes in the browser after all.
      await emitNative(page, 'plaid-link-complete', COMPLETION);
      await waitForCalls(page, 'sync_all', 1);
      await page.locator('.account').first().waitFor();
      assert.equal(await countOf(page, 'exchange_public_token'), 1);
      assert.equal(await linkButton(page, 'Cancel').count(), 0);
      await shot(page, `link-cancelled-then-linked-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows no Cancel while a completion is being exchanged', async () => {
    const script = linkScript({ exchange_public_token: [{ value: [], hold: 'exchange' }] });
    const { context, page, problems } = await openAccounts(script, SIZES[0]);
    await linkButton(page, 'Connect your bank').click();
    await linkButton(page, 'Cancel').waitFor();
    await emitNative(page, 'plaid-link-complete', COMPLETION);
    await waitForCalls(page, 'exchange_public_token', 1);
    assert.equal(await linkButton(page, 'Cancel').count(), 0);
    assert.ok(await linkButton(page, 'Linking…').isDisabled());
    await shot(page, 'link-exchanging-narrow');
    await page.evaluate(() => window.__bridgeRelease('exchange'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('finishes a link started on the dashboard while the transactions are shown', async () => {
    const linked = [account({ id: 'n1', institution_name: 'First Platypus Bank', name: 'Everyday Checking' })];
    const script = {
      ...feedScript({ get_accounts: [{ value: [] }, { value: [] }, { value: linked }] }),
      get_transactions: [{ value: [] }],
      create_plaid_link_token: [{ value: LINK_TOKEN }],
      [OPEN_URL]: [{ value: null }],
      exchange_public_token: [{ value: linked }],
      sync_all: [{ value: { succeeded: 1, failed: 0, login_required_institutions: [] }, delayMs: 300 }]
    };
    const { context, page, problems, consoleLines } = await harness.openPage('/', { script, width: 375, height: 812 });
    await linkButton(page, 'Connect your bank').click();
    await waitForCalls(page, OPEN_URL, 1);
    await page.getByRole('link', { name: 'Transactions' }).first().click();
    await page.waitForURL(/\/transactions$/);
    await page.getByText('No transactions yet — sync your accounts to load your history.').waitFor();
    await emitNative(page, 'plaid-link-complete', COMPLETION);
    await waitForCalls(page, 'sync_all', 1);
    assert.deepEqual((await calls(page)).find((c) => c.cmd === 'exchange_public_token').args.publicToken, 'public-sandbox-1234');
    assert.equal(await page.getByRole('alert').count(), 0, 'a link that worked shows no banner');
    await shot(page, 'link-finished-on-transactions-narrow');
    // The flow is over: a replay is not exchanged.
    await emitNative(page, 'plaid-link-complete', { ...COMPLETION, public_token: 'public-replayed' });
    if (!consoleLines.includes(`warning: ${UNSOLICITED}`)) {
      await page.waitForEvent('console', { predicate: (msg) => msg.text() === UNSOLICITED });
    }
    assert.ok(consoleLines.includes(`warning: ${UNSOLICITED}`));
    assert.equal(await countOf(page, 'exchange_public_token'), 1);

    await page.getByRole('link', { name: 'Accounts' }).first().click();
    await page.locator('.account').first().waitFor();
    assert.deepEqual(await groupNames(page), ['First Platypus Bank']);
    await shot(page, 'link-finished-shown-on-accounts-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows a refused link in a banner where no link button is, until dismissed', async () => {
    const script = {
      ...feedScript({ get_accounts: [{ value: [] }] }),
      get_transactions: [{ value: [] }],
      create_plaid_link_token: [{ value: LINK_TOKEN }],
      [OPEN_URL]: [{ value: null }],
      exchange_public_token: [{ error: 'DUPLICATE_INSTITUTION:First Platypus Bank' }]
    };
    for (const size of SIZES) {
      const { context, page, problems } = await harness.openPage('/', { script, width: size.width, height: size.height });
      await linkButton(page, 'Connect your bank').click();
      await waitForCalls(page, OPEN_URL, 1);
      await page.getByRole('link', { name: 'Transactions' }).first().click();
      await page.waitForURL(/\/transactions$/);
      await emitNative(page, 'plaid-link-complete', COMPLETION);
      const banner = page.getByRole('alert');
      await banner.waitFor();
      assert.equal(await text(banner.locator('.banner-text')),
        'First Platypus Bank is already connected. Disconnect it first if you want to re-link.');
      assert.equal(await countOf(page, 'sync_all'), 0);
      await shot(page, `link-refused-banner-${size.name}`);
      // A page with a link button shows the text beside it instead.
      await page.getByRole('link', { name: 'Home' }).first().click();
      await page.locator('.empty .error').waitFor();
      assert.equal(await banner.count(), 0);
      await page.getByRole('link', { name: 'Transactions' }).first().click();
      await banner.waitFor();
      await banner.getByRole('button', { name: 'Dismiss' }).click();
      assert.equal(await banner.count(), 0);
      await shot(page, `link-refused-dismissed-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('on the dashboard, reloads the feed after the link and after the follow-up sync', async () => {
    const script = {
      ...feedScript({ get_accounts: [{ value: [] }] }),
      create_plaid_link_token: [{ value: LINK_TOKEN }],
      [OPEN_URL]: [{ value: null }],
      exchange_public_token: [{ value: [account()] }],
      sync_all: [{ error: 'sync failed: Plaid network error: timeout', delayMs: 300 }]
    };
    const { context, page, problems } = await harness.openPage('/', { script, width: 375, height: 812 });
    await linkButton(page, 'Connect your bank').click();
    await waitForCalls(page, OPEN_URL, 1);
    const before = await countOf(page, 'get_accounts');
    await emitNative(page, 'plaid-link-complete', COMPLETION);
    await waitForCalls(page, 'sync_all', 1);
    await waitForCalls(page, 'get_accounts', before + 2);
    // A failed follow-up sync shows nothing here, and the button is usable again.
    await page.waitForFunction(() => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Connect your bank' && !b.disabled));
    assert.equal(await page.locator('.empty .error').count(), 0);
    await shot(page, 'link-dashboard-done-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('a bank link completed while locked', () => {
  const WAITING = 'Unlock Tavolen to finish linking First Platypus Bank.';
  const linked = [account({ id: 'n1', institution_name: 'First Platypus Bank', name: 'Everyday Checking' })];
  const waiting = (page) => page.getByRole('status').filter({ hasText: WAITING });
  const exchangedTokens = async (page) =>
    (await calls(page)).filter((c) => c.cmd === 'exchange_public_token').map((c) => c.args.publicToken);
  const signOut = async (page) => {
    await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await linkButton(page, 'Unlock Tavolen').waitFor();
  };

  it('waits on the lock screen, through a failed unlock, and is exchanged after the unlock', async () => {
    for (const size of SIZES) {
      const script = {
        ...feedScript({ get_accounts: [{ value: [] }, { value: linked }] }),
        is_authenticated: [{ value: true }, { value: false }],
        lock_app: [{ value: null }],
        unlock_app: [{ error: 'Authentication was cancelled' }, { value: true, hold: 'unlock' }],
        create_plaid_link_token: [{ value: LINK_TOKEN }],
        [OPEN_URL]: [{ value: null }],
        exchange_public_token: [{ value: linked }],
        sync_all: [{ value: { succeeded: 1, failed: 0, login_required_institutions: [] } }]
      };
      const { context, page, problems, consoleLines } = await harness.openPage('/', { script, width: size.width, height: size.height });
      await linkButton(page, 'Connect your bank').click();
      await waitForCalls(page, OPEN_URL, 1);
      await signOut(page);
      await emitNative(page, 'plaid-link-complete', COMPLETION);
      await waiting(page).waitFor();
      await quiet(page);
      assert.deepEqual(await exchangedTokens(page), [], 'nothing is exchanged while locked');
      assert.ok(!consoleLines.includes(`warning: ${UNSOLICITED}`));
      await animationsDone(page);
      await shot(page, `link-locked-waiting-${size.name}`);

      await linkButton(page, 'Unlock Tavolen').click();
      await page.getByText('Authentication was cancelled').waitFor();
      assert.equal(await waiting(page).count(), 1, 'a failed unlock keeps the link waiting');
      await animationsDone(page);
      await shot(page, `link-locked-unlock-failed-${size.name}`);

      await linkButton(page, 'Unlock Tavolen').click();
      await linkButton(page, 'Unlocking…').waitFor();
      assert.equal(await waiting(page).count(), 1);
      await shot(page, `link-locked-unlocking-${size.name}`);
      await page.evaluate(() => window.__bridgeRelease('unlock'));
      await waitForCalls(page, 'sync_all', 1);
      assert.deepEqual(await exchangedTokens(page), ['public-sandbox-1234']);
      assert.deepEqual((await calls(page)).find((c) => c.cmd === 'exchange_public_token').args, {
        publicToken: 'public-sandbox-1234', institutionId: 'ins_109508', institutionName: 'First Platypus Bank', selectedAccountIds: []
      });
      // Exchanged before the pages come back, so the dashboard loads with the new accounts; then the sync.
      const names = await commandNames(page);
      const after = names.slice(names.lastIndexOf('unlock_app'));
      assert.equal(after[1], 'exchange_public_token');
      for (const query of [...FEED_QUERIES, 'sync_all']) assert.ok(after.indexOf(query) > 1, query);
      await page.locator('section.card').first().waitFor();
      assert.equal(await linkButton(page, 'Connect your bank').count(), 0);
      assert.equal(await page.getByRole('alert').count(), 0);
      await quiet(page);
      await animationsDone(page);
      await shot(page, `link-locked-finished-${size.name}`);

      // Once exchanged, it is over: the next lock holds nothing.
      await signOut(page);
      assert.equal(await waiting(page).count(), 0);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('an exchange that finds the session locked keeps the completion and shows the lock screen', async () => {
    const script = {
      get_accounts: [{ value: [] }, { value: linked }],
      create_plaid_link_token: [{ value: LINK_TOKEN }],
      [OPEN_URL]: [{ value: null }],
      is_authenticated: [{ value: true }, { value: false }],
      unlock_app: [{ value: true }],
      exchange_public_token: [{ error: 'not authenticated' }, { value: linked }],
      sync_all: [{ value: { succeeded: 1, failed: 0, login_required_institutions: [] } }]
    };
    const { context, page, problems } = await openAccounts(script, SIZES[0]);
    await linkButton(page, 'Connect your bank').click();
    await waitForCalls(page, OPEN_URL, 1);
    await emitNative(page, 'plaid-link-complete', COMPLETION);
    await waiting(page).waitFor();
    assert.equal(await page.getByText('Failed to link bank account. Please try again.').count(), 0);
    await animationsDone(page);
    await shot(page, 'link-exchange-found-locked-narrow');

    await linkButton(page, 'Unlock Tavolen').click();
    await page.locator('.account').first().waitFor();
    await settled(page);
    assert.deepEqual(await exchangedTokens(page), ['public-sandbox-1234', 'public-sandbox-1234']);
    await waitForCalls(page, 'sync_all', 1);
    assert.deepEqual(await groupNames(page), ['First Platypus Bank']);
    await shot(page, 'link-exchange-found-locked-then-linked-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
