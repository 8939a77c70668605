// The transaction list and the history of a store with nothing synced yet,
// in the real windows: the list's empty faces, the date fields as WebKit
// draws them, and the one week the unlock itself stored.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';
import { withoutViewTransitions } from './lib/pages.mjs';

let app;

before(async () => {
  app = await startApp({ name: 'empty-pages' });
});
after(async () => {
  await app?.stop();
});

describe('pages of an empty store', () => {
  it('says that nothing is synced yet', async () => {
    const main = await app.window('main');
    await main.waitFor('.sidebar nav');
    await withoutViewTransitions(main);
    await main.clickLink('Transactions');
    await main.waitForText('No transactions yet — sync your accounts to load your history.');
    await main.expectEval('return document.querySelector(\'input[aria-label="Start date"]\').type;', 'date', 'the start date field');
    await main.screenshot('transactions-empty');

    await main.type('input[type="search"]', '   ');
    await main.waitForText('No transactions match your filters.');
    await main.screenshot('transactions-empty-search');
    await main.clickButton('Clear filters');
    await main.waitForText('No transactions yet');

    // Every unlock stores the current week's summary: one week, too few for a chart.
    await main.clickLink('History');
    await main.expectPath('/history');
    await main.expectEval('return document.querySelectorAll("section.card").length;', 1, 'the weeks shown');
    await main.expectText('.net', '+$0.00 net this week');
    // Drawn with its week: no chart came with it.
    assert.equal(await main.eval('return document.querySelectorAll(".chart").length;'), 0);
    await main.screenshot('history-one-week');
  });
});
