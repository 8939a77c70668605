// The dashboard in Chromium with a scripted bridge, on Wednesday 12 March 2025
// in New York, at a phone's size and at the main window's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, animationsDone, calls, commandNames, emitNative, overflowsRight, quiet, shot, shotOf, startHarness } from './harness.mjs';
import {
  ACCOUNTS, ALERTS, FEED_QUERIES, FORECAST, account, alert, feedScript, networth, summary, stream
} from './fixtures.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

async function openDashboard(script, size = SIZES[1]) {
  const opened = await harness.openPage('/', { script, width: size.width, height: size.height });
  await opened.page.getByRole('heading', { name: 'Tavolen', level: 1 }).waitFor();
  await opened.page.waitForFunction(() => !document.querySelector('[aria-label="Loading"]'));
  return opened;
}

const cardTitles = (page) => page.locator('section.card h3').allTextContents();
const card = (page, title) => page.locator('section.card').filter({ has: page.locator('h3', { hasText: title }) });
const text = async (locator) => (await locator.innerText()).replace(/\s+/g, ' ').trim();

async function expandAll(page) {
  const collapsed = page.getByRole('button', { name: /— expand$/ });
  while ((await collapsed.count()) > 0) await collapsed.first().click();
}

describe('dashboard feed', () => {
  for (const size of SIZES) {
    it(`draws the seven cards in order at ${size.width} × ${size.height}`, async () => {
      const { context, page, problems } = await openDashboard(feedScript(), size);
      assert.equal(await page.title(), 'Tavolen');
      assert.deepEqual(await cardTitles(page), [
        'Alerts', 'Weekly Summary', 'Net Worth', 'Spending', 'Subscriptions', 'Upcoming Bills', 'After bills'
      ]);
      await shot(page, `dashboard-${size.name}`);
      await expandAll(page);
      await animationsDone(page);
      await shot(page, `dashboard-${size.name}-expanded`);
      assert.deepEqual(await overflowsRight(page, 'section.card'), []);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('starts the seven queries together, with 30 days of net worth', async () => {
    const { context, page, problems } = await openDashboard(feedScript());
    const feed = (await calls(page)).filter((c) => FEED_QUERIES.includes(c.cmd));
    assert.deepEqual(feed.map((c) => c.cmd).sort(), [...FEED_QUERIES].sort());
    assert.deepEqual(feed.find((c) => c.cmd === 'get_networth_history').args, { days: 30 });
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows each card\'s texts', async () => {
    const { context, page, problems } = await openDashboard(feedScript());
    await expandAll(page);

    const alerts = card(page, 'Alerts');
    assert.deepEqual((await alerts.locator('li').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Large charge · Apple Store $1,299.00 · 1 hour ago',
      'Low balance yesterday',
      'Unusual merchant · Zed’s Emporium $42.00 · 3 days ago'
    ]);

    const week = card(page, 'Weekly Summary');
    assert.equal(await text(week.locator('.subtitle')), 'Mar 10–Mar 16');
    assert.equal(await text(week.locator('.net')), '-$245.50 net this week');
    assert.equal(await text(week.locator('.card-rows')),
      'Inflow $1,800.00 Outflow $2,045.50 Monthly subscriptions $61.47/mo vs last week -$365.50');
    assert.deepEqual(await week.locator('.category .name').allTextContents(),
      ['Food & Drink', 'Shopping', 'Transportation', 'Personal Care', 'Entertainment']);
    // The notification's line break stays a line break of the text.
    assert.equal(await week.locator('.note').textContent(), summary().notification_text);
    assert.equal(await week.locator('.note').evaluate((el) => getComputedStyle(el).whiteSpace), 'pre-line');

    const worth = card(page, 'Net Worth');
    assert.equal(await text(worth.locator('.figure')), '$10,725.00');
    assert.equal(await text(worth.locator('.delta')), '+$725.00 over 30 days');

    const spending = card(page, 'Spending');
    assert.equal(await text(spending.locator('.subtitle')), 'Mar vs Feb');
    assert.equal(await text(spending.locator('.headline')), 'Food & Drink · $640.20');
    assert.deepEqual((await spending.locator('.bar').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Food & Drink $640.20 up $60.20',
      'Shopping $410.00',
      'Transportation $190.00 down $60.00',
      'Personal Care $75.00',
      'General Services $60.00 up $10.00'
    ]);
    const widths = await spending.locator('.fill').evaluateAll((els) => els.map((e) => e.style.width));
    assert.equal(widths[0], '100%');
    assert.ok(Math.abs(parseFloat(widths[1]) - (410 / 640.2) * 100) < 0.001, widths[1]);
    const opacities = await spending.locator('.fill').evaluateAll((els) => els.map((e) => e.style.opacity));
    assert.deepEqual(opacities, ['1', '0.7', '0.5', '0.35', '0.2']);
    assert.deepEqual((await spending.locator('.detail .row').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Food & Drink $182.40 · $140.00 last wk',
      'Shopping $96.10',
      'Transportation $54.00 · $60.00 last wk',
      'Personal Care $30.00 · $10.00 last wk',
      'Entertainment $22.99 · $22.99 last wk',
      'Entertainment $45.00 up $15.00',
      'Travel $12.00'
    ]);

    const subs = card(page, 'Subscriptions');
    assert.equal(await text(subs.locator('.subtitle')), '3 active');
    assert.equal(await text(subs.locator('.card-figure')), '$61.47/mo');
    assert.deepEqual((await subs.locator('li').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'GYM MEMBERSHIP $419.88', 'Netflix $15.49 Next: Mar 15', 'Spotify $10.99 Next: Mar 20'
    ]);

    const bills = card(page, 'Upcoming Bills');
    assert.equal(await text(bills.locator('.subtitle')), '2 bills');
    assert.equal(await text(bills.locator('.card-figure')), '$1,415.49');
    // Cash on hand: checking's available 1,000 and savings' current 500; the card is left out.
    assert.equal(await text(bills.locator('.card-caption')), '$1,500.00 available');
    assert.deepEqual((await bills.locator('li').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()),
      ['Rent Mar 14 $1,400.00', 'Netflix Mar 15 $15.49']);

    const afterBills = card(page, 'After bills');
    assert.equal(await text(afterBills.locator('.subtitle')), 'Mar 31');
    assert.equal(await text(afterBills.locator('.body')), '~$84.51 remaining after upcoming bills');
    assert.equal(await text(afterBills.locator('.card-rows')), 'Total upcoming $1,415.49 Through Mar 31');
    assert.equal(await afterBills.getByRole('link', { name: 'See upcoming bills on dashboard →' }).getAttribute('href'), '/');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('leaves out the cards whose data is missing', async () => {
    const { context, page, problems } = await openDashboard(feedScript({
      get_alerts: [{ value: [] }],
      get_weekly_summary: [{ error: 'Database error: no such table: weekly_summaries' }],
      get_trends: [{ value: [] }],
      get_forecast: [{ error: 'Database error: disk I/O error' }],
      get_networth_history: [{ value: [] }],
      get_recurring: [{ value: [stream({ stream_type: 'inflow' }), stream({ id: 'x', is_active: false })] }]
    }));
    assert.deepEqual(await cardTitles(page), ['Net Worth']);
    assert.equal(await text(card(page, 'Net Worth').locator('.body')), 'Balance history building — check back tomorrow.');
    await shot(page, 'dashboard-only-networth');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows the cards without the balance line when only the accounts fail', async () => {
    const { context, page, consoleLines } = await openDashboard(feedScript({ get_accounts: [{ error: 'not authenticated' }] }));
    assert.equal((await cardTitles(page)).length, 7);
    assert.equal(await card(page, 'Upcoming Bills').locator('.card-caption').count(), 0);
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] accounts failed: not authenticated')));
    await context.close();
  });

  it('logs every failed query but the trends', async () => {
    const failing = Object.fromEntries(FEED_QUERIES.map((q) => [q, [{ error: `${q} broke` }]]));
    const { context, page, consoleLines } = await openDashboard(failing);
    const logged = consoleLines.filter((l) => l.startsWith('error: [tavolen] ')).map((l) => l.replace(/^error: /, '')).sort();
    assert.deepEqual(logged, [
      '[tavolen] accounts failed: get_accounts broke',
      '[tavolen] alerts failed: get_alerts broke',
      '[tavolen] forecast failed: get_forecast broke',
      '[tavolen] networth failed: get_networth_history broke',
      '[tavolen] recurring failed: get_recurring broke',
      '[tavolen] weekly summary failed: get_weekly_summary broke'
    ]);
    assert.ok(await page.getByText('Unable to load data — try syncing again').isVisible());
    await context.close();
  });

  it('offers "Try again" when all seven fail, and loads again with it', async () => {
    const failThenAnswer = (q, value) => [{ error: 'Service unavailable: store busy' }, { value }];
    const script = feedScript();
    for (const q of FEED_QUERIES) script[q] = failThenAnswer(q, script[q][0].value);
    for (const size of SIZES) {
      const { context, page, problems } = await openDashboard(script, size);
      // The failure text comes with the render after the last answer, not with the spinner's end.
      await page.getByText('Unable to load data — try syncing again').waitFor();
      assert.equal(await page.locator('section.card').count(), 0);
      await shot(page, `dashboard-all-failed-${size.name}`);
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.locator('section.card').first().waitFor();
      assert.equal((await cardTitles(page)).length, 7);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows the skeleton while the queries run', async () => {
    for (const size of SIZES) {
      const pending = Object.fromEntries(FEED_QUERIES.map((q) => [q, [{ pending: true }]]));
      const { context, page, problems } = await harness.openPage('/', { script: pending, width: size.width, height: size.height });
      const skeleton = page.getByRole('status', { name: 'Loading' });
      await skeleton.waitFor();
      assert.equal(await skeleton.getAttribute('aria-busy'), 'true');
      const heights = await skeleton.locator('.skeleton-block').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height));
      assert.deepEqual(heights, [120, 80, 160, 100]);
      await shot(page, `dashboard-skeleton-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });

  it('shows only the empty state when there are no accounts', async () => {
    for (const size of SIZES) {
      const { context, page, problems } = await openDashboard(feedScript({ get_accounts: [{ value: [] }] }), size);
      await page.getByRole('heading', { name: 'No accounts connected yet' }).waitFor();
      assert.ok(await page.getByText('Connect your bank to see balances, track spending, and understand your financial picture.').isVisible());
      assert.ok(await page.getByRole('button', { name: 'Connect your bank' }).isVisible());
      assert.equal(await page.locator('section.card').count(), 0);
      await shot(page, `dashboard-empty-${size.name}`);
      assert.deepEqual(problems, []);
      await context.close();
    }
  });
});

describe('cards', () => {
  const sparkline = async (page) => ({
    line: await page.locator('.sparkline .line').getAttribute('d'),
    area: await page.locator('.sparkline .area').getAttribute('d')
  });

  it('draws a flat series at y 24 and a rising one from 50 up to 6', async () => {
    let opened = await openDashboard(feedScript({ get_networth_history: [{ value: networth(30, 5000, 0) }] }));
    let paths = await sparkline(opened.page);
    const xs = Array.from({ length: 30 }, (_, i) => (i / 29) * 100);
    assert.equal(paths.line, 'M ' + xs.map((x) => `${x},24`).join(' L '));
    assert.equal(paths.area, `${paths.line} L 100,48 L 0,48 Z`);
    assert.equal(await text(card(opened.page, 'Net Worth').locator('.delta')), '+$0.00 over 30 days');
    assert.equal(await opened.page.locator('.sparkline').getAttribute('viewBox'), '-2 -2 104 52');
    assert.equal(await opened.page.locator('.sparkline').getAttribute('preserveAspectRatio'), 'none');
    await shot(opened.page, 'networth-flat');
    await opened.context.close();

    opened = await openDashboard(feedScript({ get_networth_history: [{ value: [
      { date: '2025-03-10', total_balance: 100 }, { date: '2025-03-11', total_balance: 150 }, { date: '2025-03-12', total_balance: 200 }
    ] }] }));
    paths = await sparkline(opened.page);
    assert.equal(paths.line, 'M 0,50 L 50,28 L 100,6');
    assert.equal(paths.area, 'M 0,50 L 50,28 L 100,6 L 100,48 L 0,48 Z');
    assert.equal(await text(card(opened.page, 'Net Worth').locator('.delta')), '+$100.00 over 3 days');
    await opened.context.close();

    opened = await openDashboard(feedScript({ get_networth_history: [{ value: networth(2, 900, -150.5) }] }));
    assert.equal(await text(card(opened.page, 'Net Worth').locator('.delta')), '−$150.50 over 2 days');
    assert.equal(await card(opened.page, 'Net Worth').locator('.delta.down').count(), 1);
    await shot(opened.page, 'networth-falling');
    await opened.context.close();

    opened = await openDashboard(feedScript({ get_networth_history: [{ value: networth(1, 4321.5) }] }));
    assert.equal(await text(card(opened.page, 'Net Worth').locator('.body')), '$4,321.50 Tracking started');
    assert.equal(await opened.page.locator('.sparkline').count(), 0);
    await shot(opened.page, 'networth-one-point');
    await opened.context.close();
  });

  it('titles each card with a heading that holds its toggle, and the whole header toggles', async () => {
    const { context, page, problems } = await openDashboard(feedScript(), SIZES[0]);
    const weekly = card(page, 'Weekly Summary');
    const heading = weekly.getByRole('heading', { level: 3 });
    assert.equal(await heading.locator('button').count(), 1);
    assert.equal(await weekly.locator('button h3, button p').count(), 0);
    const toggle = heading.getByRole('button', { name: 'Weekly Summary — expand' });
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    // The subtitle and the free space by the chevron are the toggle's too.
    const subtitle = await weekly.locator('.subtitle').boundingBox();
    await page.mouse.click(subtitle.x + 10, subtitle.y + subtitle.height / 2);
    assert.equal(await heading.getByRole('button', { name: 'Weekly Summary — collapse' }).getAttribute('aria-expanded'), 'true');
    await shot(page, 'dashboard-card-expanded-from-subtitle-narrow');
    const chevron = await weekly.locator('.chevron').boundingBox();
    await page.mouse.click(chevron.x + chevron.width / 2, chevron.y + chevron.height / 2);
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    // The keyboard reaches it as before, with its focus ring round the whole header.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const button = heading.locator('button');
    assert.equal(await button.evaluate((b) => b === document.activeElement), true);
    await page.keyboard.press('Enter');
    assert.equal(await button.getAttribute('aria-expanded'), 'true');
    const ring = await button.evaluate((b) => getComputedStyle(b, '::after').outlineStyle);
    assert.equal(ring, 'solid');
    await shotOf(weekly, 'dashboard-card-focused');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('the net-worth figure opens the accounts page', async () => {
    const { context, page } = await openDashboard(feedScript());
    await card(page, 'Net Worth').locator('.figure').click();
    await page.waitForURL(/\/accounts$/);
    await context.close();
  });

  it('spending: badges only past 5 %, display names kept, bars open the category', async () => {
    const trends = [
      { category: 'Food & Drink', amount: 106, previous_amount: 100 },
      { category: 'Personal Care', amount: 105, previous_amount: 100 },
      { category: 'RENT_AND_UTILITIES', amount: 94, previous_amount: 100 },
      { category: 'PET_SUPPLIES', amount: 50, previous_amount: 0 }
    ];
    const { context, page } = await openDashboard(feedScript({
      get_trends: [{ value: trends }],
      get_weekly_summary: [{ value: summary({ top_categories: [] }) }]
    }));
    const spending = card(page, 'Spending');
    assert.deepEqual((await spending.locator('.bar').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Food & Drink $106.00 up $6.00',
      'Personal Care $105.00',
      'Rent & Utilities $94.00 down $6.00',
      'Pet Supplies $50.00'
    ]);
    // One space between the triangle's word and the amount, however the badge's white space is kept.
    assert.deepEqual(await spending.locator('.badge').evaluateAll((badges) => badges.map((b) => b.textContent)),
      ['up $6.00', 'down $6.00']);
    // Five trends or fewer and no weekly categories: the chevron opens an empty region.
    const header = page.getByRole('button', { name: 'Spending — expand' });
    await header.click();
    assert.equal(await page.getByRole('button', { name: 'Spending — collapse' }).getAttribute('aria-expanded'), 'true');
    assert.equal((await spending.locator('.detail-inner').innerText()).trim(), '');
    await spending.locator('.bar').first().click();
    await page.waitForURL((url) => url.pathname === '/transactions' && url.search === '?category=Food%20%26%20Drink');
    await context.close();
  });

  it('spending from the week alone: bars with last week\'s amounts and no detail', async () => {
    const { context, page } = await openDashboard(feedScript({ get_trends: [{ error: 'Database error: locked' }] }));
    const spending = card(page, 'Spending');
    assert.equal(await text(spending.locator('.subtitle')), 'This week');
    assert.deepEqual((await spending.locator('.bar').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), [
      'Food & Drink $182.40 $140.00 last week',
      'Shopping $96.10',
      'Transportation $54.00 $60.00 last week',
      'Personal Care $30.00 $10.00 last week',
      'Entertainment $22.99 $22.99 last week'
    ]);
    assert.equal(await page.getByRole('button', { name: 'Spending' }).count(), 1);
    assert.equal(await spending.locator('.chevron').count(), 0);
    await shot(page, 'spending-weekly-only');
    await context.close();
  });

  it('alerts: three rows and the count of the rest', async () => {
    for (const [count, more] of [[6, '3 more alerts'], [4, '1 more alert'], [3, null]]) {
      const list = Array.from({ length: count }, (_, i) => alert({ id: `al${i}`, fired_at: '2025-03-12T13:59:30+00:00' }));
      const { context, page } = await openDashboard(feedScript({ get_alerts: [{ value: list }] }));
      const alerts = card(page, 'Alerts');
      assert.equal(await alerts.locator('li').count(), 3);
      assert.equal(await alerts.locator('.more').count(), more ? 1 : 0);
      if (more) assert.equal(await text(alerts.locator('.more')), more);
      assert.match(await text(alerts.locator('li').first()), /just now$/);
      await context.close();
    }
  });

  it('a quiet week, bills beyond the balance and a negative forecast', async () => {
    const { context, page, problems } = await openDashboard(feedScript({
      get_weekly_summary: [{ value: summary({
        net_cash_flow: 0, total_inflow: 0, total_outflow: 0, total_monthly_subscriptions: 0,
        previous_week_cash_flow: 50, status: 'fine',
        upcoming_bills: [{ merchant_name: 'Rent', amount: 1400, date: '2025-03-14', frequency: null },
          { merchant_name: 'Car loan', amount: 350, date: '', frequency: null }]
      }) }],
      get_forecast: [{ value: { available_after_bills: -120.5, total_upcoming: 1750, period_end: '2025-03-31' } }]
    }), SIZES[0]);
    const week = card(page, 'Weekly Summary');
    assert.equal(await text(week.locator('.body')), '+$0.00 net this week No activity this week');
    const bills = card(page, 'Upcoming Bills');
    assert.equal(await text(bills.locator('.card-caption')), 'are more than your available balance of $1,500.00');
    assert.equal(await bills.locator('.card-caption.over').count(), 1);
    const afterBills = card(page, 'After bills');
    assert.equal(await text(afterBills.locator('.body')), '~$120.50 bills exceed available balance');
    assert.equal(await afterBills.locator('.card-figure.negative').count(), 1);
    await expandAll(page);
    assert.equal(await text(week.locator('.card-rows')), 'Inflow $0.00 Outflow $0.00 vs last week -$50.00');
    await animationsDone(page);
    await shot(page, 'dashboard-quiet-week-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows hostile and extreme values as text and keeps them inside their cards', async () => {
    const long = 'Ω'.repeat(200) + 'x'.repeat(300);
    const names = ['<img src=x onerror="window.__pwned=1">', '"quoted" & \'single\'', '🍕🍔🌮 Taco Tuesday', 'مطعم الأصدقاء', long];
    const { context, page, problems } = await openDashboard(feedScript({
      get_alerts: [{ value: names.slice(0, 3).map((n, i) => alert({ id: `h${i}`, merchant_name: n, amount: [0, -0, 1e9][i] })) }],
      get_weekly_summary: [{ value: summary({
        net_cash_flow: 1e9, total_inflow: 1e9, total_outflow: -0.004,
        top_categories: names.map((n) => ({ category: n, amount: 0, previous_week_amount: 0 })),
        upcoming_bills: names.map((n) => ({ merchant_name: n, amount: 0.001, date: '2025-03-14', frequency: null })),
        notification_text: `<b>bold</b>\n${long}`
      }) }],
      get_trends: [{ value: names.map((n) => ({ category: n, amount: 0, previous_amount: 0 })) }],
      get_recurring: [{ value: names.map((n, i) => stream({ id: `s${i}`, merchant_name: n, amount: 1e9 })) }],
      get_networth_history: [{ value: [{ date: '2025-03-11', total_balance: 1e9 }, { date: '2025-03-12', total_balance: 1e9 + 0.001 }] }],
      get_forecast: [{ value: { ...FORECAST, available_after_bills: -0 } }]
    }), SIZES[0]);
    await expandAll(page);
    await animationsDone(page);
    assert.equal(await page.locator('main img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.ok(await page.getByText(names[0]).first().isVisible());
    assert.equal(await page.locator('.note b').count(), 0);
    assert.equal(await text(card(page, 'Weekly Summary').locator('.card-figure')), '+$1,000,000,000.00');
    assert.equal(await text(card(page, 'After bills').locator('.card-figure')), '~$0.00');
    assert.deepEqual(await overflowsRight(page, 'section.card'), []);
    const widest = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(widest <= 375, `the page is ${widest} px wide`);
    await shot(page, 'dashboard-hostile-narrow');
    for (const title of ['Alerts', 'Weekly Summary', 'Spending', 'Subscriptions', 'Upcoming Bills']) {
      await shotOf(card(page, title), `dashboard-hostile-${title.toLowerCase().replace(' ', '-')}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('menu and sync', () => {
  const menuButton = (page) => page.getByRole('button', { name: 'Settings', exact: true }).first();
  const menu = (page) => page.getByRole('menu');

  it('opens and closes by its rules', async () => {
    const { context, page, problems } = await openDashboard(feedScript(), SIZES[0]);
    assert.equal(await menuButton(page).getAttribute('aria-haspopup'), 'menu');
    await menuButton(page).click();
    assert.equal(await menuButton(page).getAttribute('aria-expanded'), 'true');
    assert.deepEqual((await menu(page).getByRole('menuitem').allInnerTexts()).map((t) => t.trim()), ['Settings', 'Sync now', 'Sign out']);
    await shot(page, 'dashboard-menu-open-narrow');
    await page.keyboard.press('Escape');
    assert.equal(await menu(page).count(), 0);
    await menuButton(page).click();
    await page.mouse.click(20, 400);
    assert.equal(await menu(page).count(), 0);
    await menuButton(page).click();
    await menuButton(page).click();
    assert.equal(await menu(page).count(), 0, 'the button toggles');
    await menuButton(page).click();
    await menu(page).getByRole('menuitem', { name: 'Settings' }).click();
    await page.waitForURL(/\/settings$/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    return el?.getAttribute('role') === 'menuitem' ? `item ${el.textContent.trim()}` : el?.getAttribute('aria-label') ?? el?.tagName;
  });

  it('works by keyboard as a menu button: into the menu, arrows, Home, End, Escape, Tab', async () => {
    const { context, page, problems } = await openDashboard(feedScript({ sync_all: [{ value: SUMMARY_OK, hold: 'sync_all' }] }), SIZES[0]);
    await menuButton(page).focus();
    await page.keyboard.press('Enter');
    await menu(page).waitFor();
    assert.equal(await focused(page), 'item Settings');
    assert.equal(await menuButton(page).getAttribute('aria-controls'), await menu(page).getAttribute('id'));
    assert.equal(await menu(page).getAttribute('aria-label'), 'Settings');
    for (const [key, expected] of [
      ['ArrowDown', 'item Sync now'], ['ArrowDown', 'item Sign out'], ['ArrowDown', 'item Settings'],
      ['ArrowUp', 'item Sign out'], ['Home', 'item Settings'], ['End', 'item Sign out']
    ]) {
      await page.keyboard.press(key);
      assert.equal(await focused(page), expected, key);
    }
    // Only the items are stops: none of them is in the tab order.
    assert.deepEqual(await menu(page).getByRole('menuitem').evaluateAll((items) => items.map((i) => i.tabIndex)), [-1, -1, -1]);
    await shot(page, 'dashboard-menu-keyboard-narrow');
    await page.keyboard.press('Escape');
    assert.equal(await menu(page).count(), 0);
    assert.equal(await focused(page), 'Settings', 'Escape gives the focus back to the button');
    assert.equal(await menuButton(page).getAttribute('aria-expanded'), 'false');

    await page.keyboard.press('ArrowUp');
    await menu(page).waitFor();
    assert.equal(await focused(page), 'item Sign out');
    await page.keyboard.press('Escape');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'item Settings');
    await page.keyboard.press('Tab');
    assert.equal(await menu(page).count(), 0, 'Tab closes the menu');

    // Sync now by keyboard; while it runs the item is disabled and skipped.
    await menuButton(page).focus();
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'item Sync now');
    await page.keyboard.press('Enter');
    assert.equal(await menu(page).count(), 0);
    assert.equal(await focused(page), 'Settings');
    await page.keyboard.press('Enter');
    await menu(page).getByRole('menuitem', { name: 'Syncing…' }).waitFor();
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'item Sign out', 'the disabled item is skipped');
    await shot(page, 'dashboard-menu-keyboard-syncing-narrow');
    await page.keyboard.press('Escape');
    assert.equal((await commandNames(page)).filter((n) => n === 'sync_all').length, 1);
    await page.evaluate(() => window.__bridgeRelease('sync_all'));
    await page.locator('.floating-chip').getByText(/^Synced/).waitFor();

    // Settings by keyboard.
    await menuButton(page).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.waitForURL(/\/settings$/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('from a click between the items, ArrowUp goes to the last enabled item and ArrowDown to the first', async () => {
    const { context, page, problems } = await openDashboard(feedScript({ sync_all: [{ value: SUMMARY_OK, hold: 'sync_all' }] }), SIZES[0]);
    // Into the menu's top padding, above the first item.
    const inGap = () => menu(page).click({ position: { x: 20, y: 2 } });
    const cases = [
      ['idle', 'ArrowUp', 'item Sign out'],
      ['idle', 'ArrowDown', 'item Settings'],
      ['syncing', 'ArrowUp', 'item Sign out'],
      ['syncing', 'ArrowDown', 'item Settings']
    ];
    for (const [state, key, expected] of cases) {
      if (state === 'syncing' && (await commandNames(page)).every((n) => n !== 'sync_all')) {
        await menuButton(page).click();
        await menu(page).getByRole('menuitem', { name: 'Sync now' }).click();
      }
      await menuButton(page).click();
      await menu(page).waitFor();
      await inGap();
      assert.equal(await menu(page).count(), 1, 'a click inside leaves the menu open');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'dashboard-menu', `${state}: the menu itself has the focus`);
      await shot(page, `dashboard-menu-gap-focused-${state}-narrow`);
      await page.keyboard.press(key);
      assert.equal(await focused(page), expected, `${state}: ${key}`);
      await page.keyboard.press('Escape');
      assert.equal(await menu(page).count(), 0);
    }
    await page.evaluate(() => window.__bridgeRelease('sync_all'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('signs out to the lock screen; a refused lock changes nothing', async () => {
    let { context, page } = await openDashboard(feedScript({ lock_app: [{ value: null }] }));
    await menuButton(page).click();
    await menu(page).getByRole('menuitem', { name: 'Sign out' }).click();
    await page.getByRole('button', { name: 'Unlock Tavolen' }).waitFor();
    assert.ok((await commandNames(page)).includes('lock_app'));
    await shot(page, 'dashboard-signed-out');
    await context.close();

    ({ context, page } = await openDashboard(feedScript({ lock_app: [{ error: 'state mutex poisoned' }] })));
    await menuButton(page).click();
    await menu(page).getByRole('menuitem', { name: 'Sign out' }).click();
    await quiet(page);
    assert.equal(await menu(page).count(), 0);
    assert.equal((await cardTitles(page)).length, 7);
    await context.close();
  });

  async function syncNow(page) {
    await menuButton(page).click();
    await menu(page).getByRole('menuitem', { name: 'Sync now' }).click();
  }

  const banner = (page) => page.getByRole('alert');
  const SUMMARY_OK = { succeeded: 2, failed: 0, login_required_institutions: [] };

  it('runs both syncs together, reloads, then takes the newest account update', async () => {
    const later = ACCOUNTS.map((a, i) => ({ ...a, updated_at: `2025-03-12T13:5${i}:00+00:00` }));
    const { context, page, problems } = await openDashboard(feedScript({
      sync_all: [{ value: SUMMARY_OK, hold: 'sync_all' }],
      sync_simplefin: [{ value: null, delayMs: 200 }],
      get_accounts: [{ value: ACCOUNTS }, { value: ACCOUNTS }, { value: later }]
    }), SIZES[0]);
    await syncNow(page);
    await page.locator('.floating-chip').getByText('Syncing…').waitFor();
    await menuButton(page).click();
    const item = menu(page).getByRole('menuitem', { name: 'Syncing…' });
    assert.ok(await item.isDisabled());
    await shot(page, 'dashboard-syncing-narrow');
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__bridgeRelease('sync_all'));
    await page.locator('.floating-chip').getByText('Synced 8m ago').waitFor();
    const names = await commandNames(page);
    const start = names.indexOf('sync_all');
    assert.equal(names.filter((n) => n === 'sync_all').length, 1);
    assert.deepEqual(names.slice(start, start + 2).sort(), ['sync_all', 'sync_simplefin']);
    assert.deepEqual(names.slice(start + 2, start + 9).sort(), [...FEED_QUERIES].sort());
    assert.equal(names[start + 9], 'get_accounts');
    assert.equal(await banner(page).count(), 0);
    await shot(page, 'dashboard-synced-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('words the banner from the two syncs', async () => {
    const SIMPLEFIN = 'SimpleFIN sync failed — try again or check Settings';
    const REFUSED = 'SimpleFIN: setup token rejected (403). The token may have already been claimed or expired. If you ' +
      'did not claim it yourself, the token may have been compromised: disable it at your SimpleFIN bridge before you ' +
      'generate a new one. Generate a new token at https://bridge.simplefin.org/simplefin/create';
    const cases = [
      { sync_all: { value: { succeeded: 1, failed: 2, login_required_institutions: [] } }, banner: "2 account(s) couldn't sync — try again" },
      { sync_all: { value: { succeeded: 0, failed: 1, login_required_institutions: ['A', 'B'] } }, banner: 'A, B: connection broken — go to Settings to re-authenticate' },
      { sync_simplefin: { error: 'SimpleFIN not configured' }, banner: null },
      { sync_simplefin: { error: 'SimpleFIN sync failed: Internal error: SimpleFIN access denied (403)' }, banner: SIMPLEFIN, logged: '[tavolen] sync_simplefin failed:' },
      { sync_all: { error: 'sync failed: Database error: locked' }, sync_simplefin: { error: 'SimpleFIN sync failed: boom' }, banner: SIMPLEFIN },
      { sync_all: { value: { succeeded: 0, failed: 1, login_required_institutions: [] } }, sync_simplefin: { error: 'SimpleFIN sync failed: boom' }, banner: "1 account(s) couldn't sync — try again" },
      // Flagged by an earlier run, not tried in this one: still named.
      { sync_all: { value: { succeeded: 2, failed: 0, login_required_institutions: ['Harbor'] } }, banner: 'Harbor: connection broken — go to Settings to re-authenticate' },
      { sync_simplefin: { value: { messages: ['You must reauthenticate.'], messages_not_shown: 0 } }, banner: 'SimpleFIN: You must reauthenticate.' },
      { sync_simplefin: { value: { messages: ['Authentication required'], messages_not_shown: 3 } }, banner: 'SimpleFIN: Authentication required\nSimpleFIN: 3 more messages not shown' },
      { sync_all: { value: { succeeded: 1, failed: 1, login_required_institutions: ['Harbor'] } }, sync_simplefin: { value: { messages: ['Bank B is down'], messages_not_shown: 0 } }, banner: 'Harbor: connection broken — go to Settings to re-authenticate\nSimpleFIN: Bank B is down' },
      // A refused claim: the warning that the token may be in other hands is shown, also under the Plaid text.
      { sync_simplefin: { error: `SimpleFIN sync failed: Internal error: ${REFUSED}` }, banner: `${SIMPLEFIN}\n${REFUSED}`, logged: '[tavolen] sync_simplefin failed:' },
      { sync_all: { value: { succeeded: 0, failed: 1, login_required_institutions: ['Harbor'] } }, sync_simplefin: { error: `SimpleFIN sync failed: Internal error: ${REFUSED}` }, banner: `Harbor: connection broken — go to Settings to re-authenticate\n${REFUSED}` }
    ];
    for (const c of cases) {
      const { context, page, consoleLines } = await openDashboard(feedScript({
        sync_all: [c.sync_all ?? { value: SUMMARY_OK }],
        sync_simplefin: [c.sync_simplefin ?? { value: { messages: [], messages_not_shown: 0 } }]
      }));
      await syncNow(page);
      await page.waitForFunction(() => (window.__bridgeCalls ?? []).filter((x) => x.cmd === 'get_accounts').length === 3);
      await quiet(page);
      if (c.banner === null) {
        assert.equal(await banner(page).count(), 0, JSON.stringify(c));
      } else {
        assert.equal(await banner(page).locator('.banner-text').textContent(), c.banner, JSON.stringify(c));
      }
      if (c.logged) assert.ok(consoleLines.some((l) => l.startsWith(`error: ${c.logged}`)));
      await context.close();
    }
  });

  it('a clean sync clears an earlier banner; a failed sync_all keeps it', async () => {
    const { context, page, consoleLines } = await openDashboard(feedScript({
      sync_all: [{ error: 'sync failed: Plaid not configured' }, { value: SUMMARY_OK }],
      sync_simplefin: [{ value: null }]
    }), SIZES[1]);
    await emitNative(page, 'sync-failed', { context: 'initial_sync', item_id: 'item-1', message: 'Transactions couldn\'t sync — check Settings and try again' });
    await banner(page).waitFor();
    await shot(page, 'dashboard-sync-failed-banner-wide');
    await syncNow(page);
    await page.waitForFunction(() => (window.__bridgeCalls ?? []).filter((x) => x.cmd === 'get_accounts').length === 3);
    assert.equal(await text(banner(page).locator('.banner-text')), 'Transactions couldn\'t sync — check Settings and try again');
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] sync_all failed: sync failed: Plaid not configured')));
    await syncNow(page);
    await page.waitForFunction(() => (window.__bridgeCalls ?? []).filter((x) => x.cmd === 'get_accounts').length === 5);
    await quiet(page);
    assert.equal(await banner(page).count(), 0);
    await context.close();
  });

  it('shows each sync-failed text, dismisses it, and hears nothing on another page', async () => {
    const { context, page, problems } = await openDashboard(feedScript(), SIZES[0]);
    await emitNative(page, 'sync-failed', { context: 'initial_sync', item_id: 'i', message: 'first' });
    await emitNative(page, 'sync-failed', { context: 'reauth_sync', item_id: 'i', message: 'Re-auth sync failed — check Settings and try again\nsecond line <b>x</b>' });
    assert.equal(await banner(page).locator('.banner-text').textContent(), 'Re-auth sync failed — check Settings and try again\nsecond line <b>x</b>');
    assert.equal(await banner(page).locator('b').count(), 0);
    await shot(page, 'dashboard-banner-narrow');
    await banner(page).getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await banner(page).count(), 0);
    await emitNative(page, 'sync-failed', { context: 'initial_sync', item_id: 'i', message: 'again' });
    await banner(page).getByRole('button', { name: 'Settings' }).click();
    await page.waitForURL(/\/settings$/);
    await emitNative(page, 'sync-failed', { context: 'initial_sync', item_id: 'i', message: 'while away' });
    await page.getByRole('link', { name: 'Home' }).first().click();
    await page.getByRole('heading', { name: 'Tavolen', level: 1 }).waitFor();
    await page.waitForFunction(() => !document.querySelector('[aria-label="Loading"]'));
    assert.equal(await banner(page).count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it("shows the SimpleFIN bridge's messages in the banner as text, never as markup", async () => {
    const messages = [
      'You must reauthenticate.',
      '<img src=x onerror="window.__owned=1"><b>Lakeside CU</b> & <a href="https://evil.example">co</a>: re-link'
    ];
    const { context, page, problems } = await openDashboard(feedScript({
      sync_all: [{ value: SUMMARY_OK }],
      sync_simplefin: [{ value: { messages, messages_not_shown: 0 } }]
    }), SIZES[0]);
    await syncNow(page);
    await banner(page).waitFor();
    await page.waitForFunction(() => (window.__bridgeCalls ?? []).filter((x) => x.cmd === 'get_accounts').length === 3);
    await quiet(page);
    assert.equal(await banner(page).locator('.banner-text').textContent(), messages.map((m) => `SimpleFIN: ${m}`).join('\n'));
    assert.equal(await banner(page).locator('img, b, a').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned ?? null), null);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `the page is ${width} px wide`);
    await shot(page, 'dashboard-simplefin-messages-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('a long rejection text wraps inside the banner', async () => {
    const long = 'SimpleFIN sync failed: ' + 'Internal error: upstream said no. '.repeat(30);
    const { context, page, problems } = await openDashboard(feedScript({
      sync_simplefin: [{ error: long }],
      sync_all: [{ error: long }]
    }), SIZES[0]);
    await syncNow(page);
    await banner(page).waitFor();
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 375, `the page is ${width} px wide`);
    await shot(page, 'dashboard-simplefin-banner-narrow');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
