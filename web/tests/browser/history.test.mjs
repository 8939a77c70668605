// The weekly history in Chromium with a scripted bridge, on Wednesday 12
// March 2025 in New York, at a phone's size and at the main window's.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, animationsDone, calls, overflowsRight, shot, startHarness } from './harness.mjs';
import { storedWeek, storedWeeks } from './fixtures.mjs';

let harness;
before(async () => (harness = await startHarness()));
after(async () => harness?.stop());

async function openHistory(summaries, size = SIZES[1]) {
  const script = Array.isArray(summaries) ? { get_summary_history: [{ value: summaries }] } : summaries;
  const opened = await harness.openPage('/history', { script, width: size.width, height: size.height });
  await opened.page.getByRole('heading', { name: 'History', level: 1 }).waitFor();
  return opened;
}

const loaded = (page) => page.waitForFunction(() => !document.querySelector('[aria-label="Loading history"]'));
const squash = (t) => t.replace(/\s+/g, ' ').trim();
const bars = (page) =>
  page.locator('.chart rect').evaluateAll((els) =>
    els.map((e) => ({
      x: Number(e.getAttribute('x')),
      y: Number(e.getAttribute('y')),
      w: Number(e.getAttribute('width')),
      h: Number(e.getAttribute('height')),
      fill: getComputedStyle(e).fill
    }))
  );
const ACCENT = 'rgb(45, 91, 255)';
const ERROR = 'rgb(255, 107, 107)';
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);

// Twelve weeks back from Monday 10 March 2025, newest first.
const TWELVE = storedWeeks([-245.5, 120, 0, 310, -500, 80, 45, 200, -20, 60, 75, 90]);

describe('history page', () => {
  for (const size of SIZES) {
    it(`shows the chart and twelve weeks by month at ${size.width} × ${size.height}`, async () => {
      const { context, page, problems } = await openHistory(TWELVE, size);
      await loaded(page);
      assert.equal(await page.title(), 'Tavolen');
      assert.deepEqual(await page.locator('.month-header').allTextContents(),
        ['March 2025', 'February 2025', 'January 2025', 'December 2024']);
      assert.equal(await page.locator('.month-header').first().evaluate((el) => getComputedStyle(el).textTransform), 'uppercase');
      assert.deepEqual(await page.locator('.month').evaluateAll((els) => els.map((e) => e.querySelectorAll('section.card').length)),
        [2, 4, 4, 2]);
      assert.equal(await page.locator('.chart .caption').textContent(), 'Net cash flow — last 8 weeks');
      assert.equal(await page.locator('.chart').getAttribute('aria-hidden'), 'true');
      await animationsDone(page);
      await shot(page, `history-${size.name}`);
      await page.getByRole('button', { name: 'Weekly Summary — expand' }).first().click();
      await animationsDone(page);
      await shot(page, `history-${size.name}-expanded`);
      assert.deepEqual(await overflowsRight(page, 'main'), []);
      assert.deepEqual((await calls(page)).filter((c) => c.cmd === 'get_summary_history').map((c) => c.args), [{}]);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('draws the newest eight weeks, oldest on the left, scaled to the largest', async () => {
    const { context, page, problems } = await openHistory(TWELVE);
    await loaded(page);
    const drawn = await bars(page);
    const gap = 28 / 9;
    assert.equal(drawn.length, 8);
    // The eighth received (200) is on the left; the newest (-245.5) on the right; -500 sets the scale.
    const nets = [200, 45, 80, -500, 310, 0, 120, -245.5];
    drawn.forEach((b, j) => {
      const h = Math.max(2, (Math.abs(nets[j]) / 500) * 40);
      near(b.x, gap + j * (9 + gap), `x of bar ${j}`);
      near(b.h, h, `h of bar ${j}`);
      near(b.y, 48 - h, `y of bar ${j}`);
      assert.equal(b.w, 9);
      assert.equal(b.fill, nets[j] >= 0 ? ACCENT : ERROR, `colour of bar ${j}`);
    });
    near(drawn[7].x + 9, 100 - gap, 'right end');
    const svg = page.locator('.chart svg');
    assert.equal(await svg.getAttribute('viewBox'), '0 0 100 48');
    assert.equal(await svg.getAttribute('preserveAspectRatio'), 'none');
    const box = await svg.boundingBox();
    assert.equal(box.height, 48);
    assert.deepEqual(await page.locator('.chart line').evaluate((l) => [l.getAttribute('x1'), l.getAttribute('y1'), l.getAttribute('x2'), l.getAttribute('y2')]),
      ['0', '47', '100', '47']);
    assert.deepEqual(problems, []);
    await context.close();
  });

  const geometry = [
    [2, [-500, 250], (d) => {
      near(d[0].x, 82 / 3, 'x0');
      near(d[1].x, 191 / 3, 'x1');
      assert.deepEqual(d.map((b) => [b.h, b.fill]), [[20, ACCENT], [40, ERROR]]);
    }],
    [3, [0, 0, 0], (d) => assert.deepEqual(d.map((b) => [b.h, b.y, b.fill]), [[2, 46, ACCENT], [2, 46, ACCENT], [2, 46, ACCENT]])],
    [5, [10, -10, 10, -10, 10], (d) => near(d[4].x + 9 + (100 - 45) / 6, 100, 'width filled')]
  ];
  for (const [n, nets, check] of geometry) {
    it(`places ${n} bars for nets ${nets.join(', ')}`, async () => {
      const { context, page, problems } = await openHistory(storedWeeks(nets));
      await loaded(page);
      const drawn = await bars(page);
      assert.equal(drawn.length, n);
      check(drawn);
      assert.equal(await page.locator('.chart .caption').textContent(), `Net cash flow — last ${n} weeks`);
      if (n === 2) await shot(page, 'history-two-weeks');
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  it('shows one week without a chart', async () => {
    const { context, page, problems } = await openHistory([storedWeek('2025-03-03', { net_cash_flow: 0 })], SIZES[0]);
    await loaded(page);
    assert.equal(await page.locator('.chart').count(), 0);
    assert.deepEqual(await page.locator('.month-header').allTextContents(), ['March 2025']);
    assert.equal(await page.locator('section.card').count(), 1);
    assert.equal(squash(await page.locator('.net').innerText()), '+$0.00 net this week');
    await shot(page, 'history-one-week');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('opens a card to its inflow, outflow, five categories and note', async () => {
    const six = JSON.stringify(['Food & Drink', 'Travel', 'Shopping', 'Rent & Utilities', 'Medical', 'Income']
      .map((category, i) => ({ category, amount: -(100 - i * 10), previous_week_amount: 0 })));
    const weeks = [
      storedWeek('2025-03-10', { net_cash_flow: -42.5, total_inflow: 1800, total_outflow: -1842.5, status: 'heads_up',
        top_categories: six, notification_text: 'You spent $42.50 more than you earned.\nRent is due Friday.' }),
      storedWeek('2025-03-03', { top_categories: 'not json{', status: 'action_needed' }),
      storedWeek('2025-02-24', { top_categories: '[]', status: 'unknown' })
    ];
    const { context, page, problems } = await openHistory(weeks, SIZES[0]);
    await loaded(page);
    const cards = page.locator('section.card');
    assert.equal(squash(await cards.first().locator('.subtitle').innerText()), 'Mar 10–Mar 16');
    assert.equal(squash(await cards.first().locator('.net').innerText()), '-$42.50 net this week');
    const dots = await page.locator('.dot').evaluateAll((els) => els.map((e) => getComputedStyle(e).backgroundColor));
    assert.deepEqual(dots, ['rgb(255, 184, 77)', ERROR, 'rgb(160, 174, 192)']);

    await cards.first().getByRole('button', { name: 'Weekly Summary — expand' }).click();
    await page.getByRole('button', { name: 'Weekly Summary — collapse' }).waitFor();
    const detail = cards.first().locator('.detail');
    assert.equal(squash(await detail.locator('.card-rows').innerText()), 'Inflow $1,800.00 Outflow $1,842.50');
    assert.equal(await detail.locator('.card-section').textContent(), 'Top categories');
    assert.deepEqual((await detail.locator('li').allInnerTexts()).map(squash),
      ['Food & Drink $100.00', 'Travel $90.00', 'Shopping $80.00', 'Rent & Utilities $70.00', 'Medical $60.00']);
    assert.equal(await detail.locator('.card-note').textContent(), weeks[0].notification_text);
    await animationsDone(page);
    await shot(page, 'history-card-expanded');

    // A malformed and an empty category list show no heading; the note is still there.
    for (const i of [1, 2]) {
      await cards.nth(i).getByRole('button', { name: 'Weekly Summary — expand' }).click();
      assert.equal(await cards.nth(i).locator('.card-section').count(), 0);
      assert.equal(await cards.nth(i).locator('.card-note').textContent(), 'You kept $120.00 this week.');
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows markup and long names from the store as text', async () => {
    const markup = '<img src=x onerror="window.__owned=1">';
    const weeks = [
      storedWeek('2025-03-10', {
        top_categories: JSON.stringify([{ category: markup, amount: 5 }, { category: 'W'.repeat(500), amount: 6 }]),
        notification_text: `<b>bold</b> ${'x'.repeat(500)}`
      })
    ];
    const { context, page, problems } = await openHistory(weeks, SIZES[0]);
    await loaded(page);
    await page.getByRole('button', { name: 'Weekly Summary — expand' }).click();
    await animationsDone(page);
    assert.equal(await page.locator('.detail li .name').first().textContent(), markup);
    assert.equal(await page.locator('main img, main b').count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
    assert.deepEqual(await overflowsRight(page, 'main'), []);
    await shot(page, 'history-bad-text');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('shows the placeholder while it loads', async () => {
    const { context, page, problems } = await openHistory({ get_summary_history: [{ pending: true }] }, SIZES[0]);
    const status = page.getByRole('status', { name: 'Loading history' });
    await status.waitFor();
    assert.equal(await status.getAttribute('aria-busy'), 'true');
    assert.equal(await status.locator('.placeholder').count(), 4);
    await shot(page, 'history-loading');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('says when the history fails, and tries again', async () => {
    const script = { get_summary_history: [{ error: 'not authenticated' }, { value: TWELVE.slice(0, 3) }] };
    const { context, page, problems, consoleLines } = await openHistory(script, SIZES[0]);
    await page.getByText('Unable to load history — sync your accounts and try again').waitFor();
    assert.ok(consoleLines.some((l) => l.startsWith('error: [tavolen] history load error:')), consoleLines.join('\n'));
    await shot(page, 'history-error');
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('section.card').first().waitFor();
    assert.equal(await page.locator('section.card').count(), 3);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('says when there is nothing stored yet', async () => {
    const { context, page, problems } = await openHistory([], SIZES[0]);
    await page.getByText('No weekly summaries yet.').waitFor();
    await page.getByText('Sync your accounts — your first summary will appear on Monday morning.').waitFor();
    assert.equal(await page.locator('.chart').count(), 0);
    await shot(page, 'history-empty');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
