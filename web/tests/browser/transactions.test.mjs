// The transaction list and one transaction's detail in Chromium with a
// scripted bridge, on Wednesday 12 March 2025 in New York, at a phone's size
// and at the main window's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, calls, overflowsRight, quiet, shot, shotOf, startHarness } from './harness.mjs';
import { ACCOUNTS, TRANSACTIONS, account, transaction } from './fixtures.mjs';

// The detail's own card, with its rows: the shell's cards on the way there
// would match a plain `.card` first.
const detailShown = (page) => page.locator('article.card dt').first().waitFor();

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

const listScript = (over = {}) => ({
  get_transactions: [{ value: TRANSACTIONS }],
  get_accounts: [{ value: ACCOUNTS }],
  ...over
});

async function openList(path, script = listScript(), size = SIZES[1]) {
  const opened = await harness.openPage(path, { script, width: size.width, height: size.height });
  await opened.page.getByRole('heading', { name: 'Transactions', level: 1 }).waitFor();
  return opened;
}

const settled = (page) => page.waitForFunction(() => !document.querySelector('[aria-label="Loading transactions"]'));
const squash = (t) => t.replace(/\s+/g, ' ').trim();
const rowTexts = async (page) => (await page.locator('.row').allInnerTexts()).map(squash);
const dayHeaders = (page) => page.locator('.day-header').allTextContents();
const totalsLine = async (page) => squash(await page.locator('.totals').innerText());
const txCalls = async (page) => (await calls(page)).filter((c) => c.cmd === 'get_transactions').map((c) => c.args);

describe('transaction list', () => {
  for (const size of SIZES) {
    it(`shows the totals, the days and the rows at ${size.width} × ${size.height}`, async () => {
      const { context, page, problems } = await openList('/transactions', listScript(), size);
      await settled(page);
      assert.equal(await page.title(), 'Tavolen');
      assert.equal(await page.locator('.totals').textContent().then(squash),
        '6 transactions · $197.10 out · $1,800.00 in');
      assert.deepEqual(await dayHeaders(page), ['Today', 'Yesterday', 'Mon, Mar 10']);
      assert.equal(await page.locator('.day-header').first().evaluate((el) => getComputedStyle(el).textTransform), 'uppercase');
      assert.deepEqual(await rowTexts(page), [
        'B Blue Bottle Food & Drink $4.50',
        'U Uber Transportation Pending $23.10',
        'A ACME CORP PAYROLL Income +$1,800.00',
        'T Target Shopping $96.10',
        'W Whole Foods Food & Drink $61.40',
        'M MISC CHARGE $12.00'
      ]);
      // Money in is in the accent colour, money out in the text colour.
      const colours = await page.locator('.amount').evaluateAll((els) => els.map((e) => getComputedStyle(e).color));
      assert.equal(colours[2], 'rgb(45, 91, 255)');
      assert.equal(colours[0], 'rgb(26, 31, 54)');
      // A row without a category or pending mark has no badge line.
      assert.equal(await page.locator('.row').nth(5).locator('.badges').count(), 0);
      assert.deepEqual(await overflowsRight(page, 'main'), []);
      await shot(page, `transactions-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('asks for every transaction without a limit and lists the accounts in the menu', async () => {
    const accounts = [...ACCOUNTS, account({ id: 'a4', name: 'Cash Jar', institution_name: null, mask: null })];
    const { context, page, problems } = await openList('/transactions', listScript({ get_accounts: [{ value: accounts }] }));
    await settled(page);
    assert.deepEqual(await txCalls(page), [{}]);
    const menu = page.getByRole('combobox', { name: 'Account' });
    assert.deepEqual((await menu.locator('option').allTextContents()).map(squash), [
      'All accounts',
      'First Platypus Bank ···0000',
      'First Platypus Bank ···0000',
      'Tartan Bank ···0000',
      'Cash Jar ···'
    ]);
    assert.deepEqual(await menu.locator('option').evaluateAll((els) => els.map((e) => e.value)), ['', 'a1', 'a2', 'a3', 'a4']);
    assert.equal(await page.getByLabel('Start date').getAttribute('placeholder'), 'Start date');
    assert.equal(await page.getByLabel('End date').getAttribute('placeholder'), 'End date');
    assert.equal(await page.getByRole('searchbox').getAttribute('placeholder'), 'Search transactions…');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('reloads with the account and the dates, showing the placeholder again', async () => {
    const script = listScript({
      get_transactions: [
        { value: TRANSACTIONS },
        { value: [TRANSACTIONS[2]], hold: 'reload' },
        { value: [TRANSACTIONS[2]] },
        { value: [] }
      ]
    });
    const { context, page, problems } = await openList('/transactions', script, SIZES[0]);
    await settled(page);
    await page.getByRole('combobox', { name: 'Account' }).selectOption('a2');
    await page.getByLabel('Loading transactions').waitFor();
    await shot(page, 'transactions-loading');
    await page.evaluate(() => window.__bridgeRelease('reload'));
    await settled(page);
    assert.deepEqual(await rowTexts(page), ['A ACME CORP PAYROLL Income +$1,800.00']);
    assert.equal(await totalsLine(page), '1 transaction · $1,800.00 in');

    await page.getByLabel('Start date').fill('2025-03-01');
    await settled(page);
    await page.getByLabel('End date').fill('2025-03-31');
    await page.getByText('No transactions match your filters.').waitFor();
    assert.deepEqual(await txCalls(page), [
      {},
      { accountId: 'a2' },
      { accountId: 'a2', startDate: '2025-03-01' },
      { accountId: 'a2', startDate: '2025-03-01', endDate: '2025-03-31' }
    ]);
    await shot(page, 'transactions-filtered-empty');

    // Clearing empties all five filters and loads the unfiltered list again.
    await page.getByRole('button', { name: 'Clear filters' }).click();
    await settled(page);
    assert.deepEqual((await txCalls(page)).at(-1), {});
    assert.equal(await page.getByRole('combobox', { name: 'Account' }).inputValue(), '');
    assert.equal(await page.getByLabel('Start date').inputValue(), '');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('clears a search or a category in place, and reloads once only for a set account or date', async () => {
    const cases = [
      { name: 'search', path: '/transactions?search=nothing-like-this', reloads: 0 },
      { name: 'category', path: '/transactions?category=Travel', reloads: 0 },
      { name: 'search-category', path: '/transactions?category=Travel&search=zzz', reloads: 0 },
      { name: 'account-search', path: '/transactions?search=zzz', account: 'a2', reloads: 1 },
      { name: 'dates', path: '/transactions', start: '2030-01-01', end: '2030-01-31', reloads: 1 }
    ];
    for (const c of cases) {
      const filtered = [c.account, c.start, c.end].filter(Boolean).map(() => ({ value: [] }));
      const script = listScript({ get_transactions: [{ value: TRANSACTIONS }, ...filtered, { value: TRANSACTIONS }] });
      const { context, page, problems } = await openList(c.path, script, SIZES[0]);
      await settled(page);
      if (c.account) await page.getByRole('combobox', { name: 'Account' }).selectOption(c.account);
      if (c.start) await page.getByLabel('Start date').fill(c.start);
      if (c.end) await page.getByLabel('End date').fill(c.end);
      await page.getByText('No transactions match your filters.').waitFor();
      const before = (await txCalls(page)).length;
      await page.getByRole('button', { name: 'Clear filters' }).click();
      await settled(page);
      await page.locator('.row').first().waitFor();
      assert.equal(await page.locator('.row').count(), TRANSACTIONS.length, c.name);
      // Wait out any reload the click might have started before counting.
      await quiet(page);
      assert.equal((await txCalls(page)).length - before, c.reloads, c.name);
      if (c.reloads === 0) assert.equal(before, 1, `${c.name}: the page's own load only`);
      assert.equal(await page.getByRole('searchbox').inputValue(), '');
      assert.equal(await page.locator('.category-chip').count(), 0);
      await shot(page, `transactions-cleared-${c.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows the newest filters\' answer when loads overlap', async () => {
    const script = listScript({
      get_transactions: [
        { value: TRANSACTIONS },
        { value: [TRANSACTIONS[0]], delayMs: 600 },
        { value: [TRANSACTIONS[3]], delayMs: 10 }
      ]
    });
    const { context, page, problems } = await openList('/transactions', script);
    await settled(page);
    const menu = page.getByRole('combobox', { name: 'Account' });
    await menu.selectOption('a1');
    await menu.selectOption('a3');
    await settled(page);
    await quiet(page);
    assert.deepEqual(await rowTexts(page), ['T Target Shopping $96.10']);
    assert.equal(await menu.inputValue(), 'a3');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('says when the transactions fail, and tries again', async () => {
    const script = listScript({
      get_transactions: [{ error: 'Database error: disk I/O error' }, { value: TRANSACTIONS }]
    });
    const { context, page, problems, consoleLines } = await openList('/transactions', script, SIZES[0]);
    await page.getByText('Unable to load transactions — sync your accounts and try again').waitFor();
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] transactions failed:')), consoleLines.join('\n'));
    await shot(page, 'transactions-error');
    await page.getByRole('button', { name: 'Try again' }).click();
    await settled(page);
    assert.equal((await rowTexts(page)).length, 6);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('keeps the list when only the accounts fail', async () => {
    const script = listScript({ get_accounts: [{ error: 'not authenticated' }] });
    const { context, page, problems, consoleLines } = await openList('/transactions', script);
    await settled(page);
    assert.equal((await rowTexts(page)).length, 6);
    assert.deepEqual(await page.getByRole('combobox', { name: 'Account' }).locator('option').allTextContents(), ['All accounts']);
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] accounts failed:')), consoleLines.join('\n'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('tells an empty store from an empty filter', async () => {
    const { context, page, problems } = await openList('/transactions', listScript({ get_transactions: [{ value: [] }] }));
    await page.getByText('No transactions yet — sync your accounts to load your history.').waitFor();
    assert.equal(await page.locator('.totals').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Clear filters' }).count(), 0);
    await shot(page, 'transactions-empty');
    // A search of spaces filters nothing, yet it is a filter.
    await page.getByRole('searchbox').fill('   ');
    await page.getByText('No transactions match your filters.').waitFor();
    assert.deepEqual(await txCalls(page), [{}]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('searches the loaded page without asking again', async () => {
    const { context, page, problems } = await openList('/transactions?search=blue', listScript(), SIZES[0]);
    await settled(page);
    assert.equal(await page.getByRole('searchbox').inputValue(), 'blue');
    assert.deepEqual(await rowTexts(page), ['B Blue Bottle Food & Drink $4.50']);
    // The raw code is searched, the display label is not.
    await page.getByRole('searchbox').fill('  DRINK ');
    assert.deepEqual((await rowTexts(page)).map((t) => t.split(' ')[1]), ['Blue', 'Whole']);
    await page.getByRole('searchbox').fill('shopping');
    await page.getByText('No transactions match your filters.').waitFor();
    await page.getByRole('searchbox').fill('uber');
    assert.deepEqual(await rowTexts(page), ['U Uber Transportation Pending $23.10']);
    assert.equal(await totalsLine(page), '1 transaction · $23.10 out');
    await shot(page, 'transactions-search');
    assert.deepEqual(await txCalls(page), [{}]);
    // Clearing the search leaves the address alone.
    await page.getByRole('searchbox').fill('');
    assert.equal(new URL(page.url()).search, '?search=blue');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('category from the address', () => {
  const cases = [
    ['Food%20%26%20Drink', 'Food & Drink', ['Blue Bottle', 'Whole Foods']],
    ['fOOd%20%26%20dRINK', 'fOOd & dRINK', ['Blue Bottle', 'Whole Foods']],
    ['FOOD_AND_DRINK', 'FOOD_AND_DRINK', ['Blue Bottle', 'Whole Foods']],
    ['General%20Merchandise', 'General Merchandise', ['Target']],
    ['Other', 'Other', ['MISC CHARGE']],
    ['Income', 'Income', ['ACME CORP PAYROLL']],
    ['%25', '%', []],
    ['%22Food%22%20%26%20%27Drink%27', '"Food" & \'Drink\'', []],
    ['%F0%9F%8D%95%20Pizza', '🍕 Pizza', []],
    // An ampersand left unencoded ends the value.
    ['Food%20&%20Drink', 'Food ', []]
  ];
  for (const [query, chip, labels] of cases) {
    it(`category=${query} shows the chip "${chip}" and ${labels.length} rows`, async () => {
      const { context, page, problems } = await openList(`/transactions?category=${query}`);
      await settled(page);
      assert.equal(await page.locator('.chip-text').textContent(), chip);
      const shown = await page.locator('.row .label').allTextContents();
      assert.deepEqual(shown, labels);
      if (labels.length === 0) await page.getByText('No transactions match your filters.').waitFor();
      assert.deepEqual(await txCalls(page), [{}]);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('arrives from the dashboard encoded, and the chip clears only the filter', async () => {
    const { context, page, problems } = await openList('/transactions?category=Food%20%26%20Drink', listScript(), SIZES[0]);
    await settled(page);
    await shot(page, 'transactions-category-chip');
    await page.getByRole('button', { name: 'Clear category filter' }).click();
    await page.locator('.category-chip').waitFor({ state: 'detached' });
    assert.equal((await rowTexts(page)).length, 6);
    assert.equal(new URL(page.url()).search, '?category=Food%20%26%20Drink');
    assert.deepEqual(await txCalls(page), [{}]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('bad text in the list', () => {
  it('shows markup and very long names as text on one line', async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>Bold</b>';
    const long = 'Ω'.repeat(500);
    const script = listScript({
      get_transactions: [{ value: [
        transaction({ id: 'm1', merchant_name: markup }),
        transaction({ id: 'm2', merchant_name: null, name: long, category_primary: '<script>x</script>' }),
        transaction({ id: 'm3', merchant_name: '   ', amount: 0 })
      ] }],
      get_accounts: [{ value: [account({ institution_name: '<i>Bank</i>', mask: null })] }]
    });
    const { context, page, problems } = await openList('/transactions', script, SIZES[0]);
    await settled(page);
    assert.deepEqual(await page.locator('.row .label').allTextContents(), [markup, long, '   ']);
    assert.equal(await page.locator('main img, main b, main script').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.equal(await page.locator('.row .category').nth(1).textContent(), '<script>x</script>');
    assert.equal(await page.locator('.row .avatar').nth(2).textContent(), '?');
    // Zero is money out without a sign, and counts in neither total.
    assert.equal(await page.locator('.row .amount').nth(2).textContent(), '$0.00');
    assert.equal(await totalsLine(page), '3 transactions · $9.00 out');
    const label = page.locator('.row .label').nth(1);
    const [scrollWidth, clientWidth] = await label.evaluate((el) => [el.scrollWidth, el.clientWidth]);
    assert.ok(scrollWidth > clientWidth, 'the long name is cut with an ellipsis');
    assert.equal((await label.boundingBox()).height < 30, true);
    assert.deepEqual(await page.getByRole('combobox', { name: 'Account' }).locator('option').allTextContents(),
      ['All accounts', '<i>Bank</i> ···']);
    assert.deepEqual(await overflowsRight(page, 'main'), []);
    await shot(page, 'transactions-bad-text');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('transaction detail', () => {
  it('opens a row by Space as by Enter, without scrolling the list', async () => {
    const script = listScript({ get_transaction: [{ value: TRANSACTIONS[1] }] });
    const { context, page, problems } = await openList('/transactions', script, SIZES[0]);
    await settled(page);
    await page.locator('.row').nth(1).focus();
    const scrolled = await page.evaluate(() => scrollY);
    await shotOf(page.locator('.row').nth(1), 'transaction-row-focused');
    await page.keyboard.press(' ');
    await page.waitForURL((url) => url.pathname === '/transactions/t2');
    await detailShown(page);
    assert.equal(scrolled, 0);
    assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'get_transaction').map((c) => c.args), [{ id: 't2' }]);
    await shot(page, 'transaction-detail-by-space');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('opens from a row by click and by Enter, and goes back to a fresh list', async () => {
    const script = listScript({
      get_transaction: [{ value: TRANSACTIONS[1] }, { value: TRANSACTIONS[2] }]
    });
    const { context, page, problems } = await openList('/transactions?category=Transportation', script, SIZES[0]);
    await settled(page);
    await page.locator('.row').first().click();
    await page.waitForURL((url) => url.pathname === '/transactions/t2');
    await page.getByRole('heading', { name: 'Transaction Detail' }).waitFor();
    await detailShown(page);
    assert.equal(squash(await page.locator('.card').innerText()),
      'Uber Pending $23.10 Date Mar 12 Category Transportation Account a1 Description UBER *TRIP');
    await shot(page, 'transaction-detail-narrow');

    await page.getByRole('button', { name: 'Back to transactions' }).click();
    await page.waitForURL((url) => url.pathname === '/transactions' && url.search === '');
    // A new list: the filters start from the (now empty) address, and it loads again.
    await page.locator('.category-chip').waitFor({ state: 'detached' });
    await settled(page);
    assert.equal((await page.locator('.row').count()), 6);
    assert.equal((await txCalls(page)).length, 2);

    await page.locator('.row').nth(2).focus();
    await page.keyboard.press('Enter');
    await page.waitForURL((url) => url.pathname === '/transactions/t3');
    await detailShown(page);
    assert.equal(squash(await page.locator('.card').innerText()),
      'ACME CORP PAYROLL +$1,800.00 Date Mar 11 Category Income Account a2');
    assert.equal(await page.locator('.card .amount').evaluate((el) => getComputedStyle(el).color), 'rgb(45, 91, 255)');
    assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'get_transaction').map((c) => c.args),
      [{ id: 't2' }, { id: 't3' }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('leaves out Description when the merchant is the name, and shows the llm category', async () => {
    const script = {
      get_transaction: [{ value: transaction({
        merchant_name: 'Corner Store', name: 'Corner Store', category_primary: null, llm_category: 'GENERAL_SERVICES',
        account_id: '9f1c0a4e-58d4-4c1b-b1de-000000000000'
      }) }]
    };
    const { context, page, problems } = await harness.openPage('/transactions/t1', { script });
    await detailShown(page);
    assert.deepEqual(await page.locator('.card dt').allTextContents(), ['Date', 'Category', 'Account']);
    assert.equal(await page.locator('.card dd').nth(1).textContent(), 'General Services');
    assert.match(await page.locator('.account').evaluate((el) => getComputedStyle(el).fontFamily), /mono/i);
    await shot(page, 'transaction-detail-wide');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows the placeholder while it loads', async () => {
    const { context, page, problems } = await harness.openPage('/transactions/t1', { script: { get_transaction: [{ pending: true }] } });
    await page.getByLabel('Loading transaction').waitFor();
    await shot(page, 'transaction-detail-loading');
    assert.deepEqual(problems, []);
    await context.close();
  });

  // Reached from a row, as in the application: a full load of an address
  // whose last segment holds a dot is answered as a missing file.
  const missing = [
    ['an unknown id', 'no-such-id', '/transactions/no-such-id'],
    ['an id with slashes and dots', '../../etc/passwd', '/transactions/..%2F..%2Fetc%2Fpasswd'],
    ['an id with markup', '<b>x</b>', '/transactions/%3Cb%3Ex%3C%2Fb%3E']
  ];
  for (const [what, id, path] of missing) {
    it(`shows the not-found face for ${what}`, async () => {
      const script = listScript({
        get_transactions: [{ value: [transaction({ id })] }],
        get_transaction: [{ error: `transaction not found: ${id}` }]
      });
      const { context, page, problems, consoleLines } = await openList('/transactions', script, SIZES[0]);
      await settled(page);
      await page.locator('.row').click();
      await page.waitForURL((url) => url.pathname === path);
      await page.getByText('Transaction not found').waitFor();
      await page.getByText('This transaction may have been removed during a sync.').waitFor();
      assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'get_transaction').map((c) => c.args), [{ id }]);
      assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] fetchTransaction failed:')));
      assert.equal(await page.locator('main b').count(), 0);
      if (id === 'no-such-id') await shot(page, 'transaction-not-found');
      await page.getByRole('button', { name: '← Back to Transactions' }).click();
      await page.waitForURL((url) => url.pathname === '/transactions');
      await settled(page);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('shows the not-found face when the address itself names no transaction', async () => {
    const script = { get_transaction: [{ error: 'transaction not found: gone' }] };
    const { context, page, problems } = await harness.openPage('/transactions/gone', { script });
    await page.getByText('Transaction not found').waitFor();
    await shot(page, 'transaction-not-found-wide');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('opens a row whose id holds slashes and dots as one encoded segment', async () => {
    const odd = transaction({ id: '../x/..' });
    const script = listScript({ get_transactions: [{ value: [odd] }], get_transaction: [{ value: odd }] });
    const { context, page, problems } = await openList('/transactions', script);
    await settled(page);
    await page.locator('.row').click();
    await page.waitForURL((url) => url.pathname === '/transactions/..%2Fx%2F..');
    await detailShown(page);
    assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'get_transaction').map((c) => c.args), [{ id: '../x/..' }]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
