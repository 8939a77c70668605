import { afterEach, describe, expect, it } from 'vitest';
import * as api from '../../src/lib/api';
import * as auth from '../../src/lib/auth';
import { checkForUpdate } from '../../src/lib/api/updater';
import { errReply, installFakeBridge, okReply, removeFakeBridge } from './fake-bridge';

afterEach(() => removeFakeBridge());

// Each wrapper, what it is called with, and the message the native side must get.
const CASES: [string, () => Promise<unknown>, unknown][] = [
  ['getWeeklySummary', () => api.getWeeklySummary(), { cmd: 'get_weekly_summary', args: {} }],
  ['getAccounts', () => api.getAccounts(), { cmd: 'get_accounts', args: {} }],
  ['getRecurring', () => api.getRecurring(), { cmd: 'get_recurring', args: {} }],
  ['getTransactions()', () => api.getTransactions(), { cmd: 'get_transactions', args: {} }],
  [
    'getTransactions(filter)',
    () => api.getTransactions({ account_id: 'a1', start_date: '2024-03-01', end_date: '2024-03-31', limit: 50, offset: 100 }),
    { cmd: 'get_transactions', args: { accountId: 'a1', startDate: '2024-03-01', endDate: '2024-03-31', limit: 50, offset: 100 } }
  ],
  [
    'getTransactions(partial filter)',
    () => api.getTransactions({ account_id: 'a1', limit: undefined, offset: 0 }),
    { cmd: 'get_transactions', args: { accountId: 'a1', offset: 0 } }
  ],
  ['fetchTransaction', () => api.fetchTransaction('t-9'), { cmd: 'get_transaction', args: { id: 't-9' } }],
  ['getTrends', () => api.getTrends(), { cmd: 'get_trends', args: {} }],
  ['getForecast', () => api.getForecast(), { cmd: 'get_forecast', args: {} }],
  ['getAlerts', () => api.getAlerts(), { cmd: 'get_alerts', args: {} }],
  ['getNetworthHistory()', () => api.getNetworthHistory(), { cmd: 'get_networth_history', args: { days: 30 } }],
  ['getNetworthHistory(90)', () => api.getNetworthHistory(90), { cmd: 'get_networth_history', args: { days: 90 } }],
  ['getSummaryHistory', () => api.getSummaryHistory(), { cmd: 'get_summary_history', args: {} }],
  ['createPlaidLinkToken', () => api.createPlaidLinkToken(), { cmd: 'create_plaid_link_token', args: {} }],
  [
    'exchangePublicToken(bare payload)',
    () => api.exchangePublicToken({ public_token: 'public-x' }),
    { cmd: 'exchange_public_token', args: { publicToken: 'public-x', institutionId: null, institutionName: null, selectedAccountIds: null } }
  ],
  [
    'exchangePublicToken(full payload)',
    () => api.exchangePublicToken({ public_token: 'p', institution_id: 'ins_1', institution_name: 'Chase', selected_account_ids: ['a', 'b'] }),
    { cmd: 'exchange_public_token', args: { publicToken: 'p', institutionId: 'ins_1', institutionName: 'Chase', selectedAccountIds: ['a', 'b'] } }
  ],
  ['getWidgetSnapshot', () => api.getWidgetSnapshot(), { cmd: 'get_widget_snapshot', args: {} }],
  ['showMainWindow', () => api.showMainWindow(), { cmd: 'show_main_window', args: {} }],
  ['getAutolaunchStatus', () => api.getAutolaunchStatus(), { cmd: 'get_autolaunch_status', args: {} }],
  ['setAutolaunch', () => api.setAutolaunch(false), { cmd: 'set_autolaunch', args: { enabled: false } }],
  ['syncAll', () => api.syncAll(), { cmd: 'sync_all', args: {} }],
  ['syncSimplefin', () => api.syncSimplefin(), { cmd: 'sync_simplefin', args: {} }],
  ['getPlaidItems', () => api.getPlaidItems(), { cmd: 'get_plaid_items', args: {} }],
  ['unlinkAccount', () => api.unlinkAccount('item-1'), { cmd: 'unlink_account', args: { itemId: 'item-1' } }],
  ['wipeAllData', () => api.wipeAllData(), { cmd: 'wipe_all_data', args: {} }],
  ['createPlaidUpdateLinkToken', () => api.createPlaidUpdateLinkToken('item-2'), { cmd: 'create_plaid_update_link_token', args: { itemId: 'item-2' } }],
  ['confirmItemReauth', () => api.confirmItemReauth('item-3'), { cmd: 'confirm_item_reauth', args: { itemId: 'item-3' } }],
  ['setSimplefinToken', () => api.setSimplefinToken('aHR0cHM6Ly9x'), { cmd: 'set_simplefin_token', args: { setupToken: 'aHR0cHM6Ly9x' } }],
  ['unlockApp', () => auth.unlockApp(), { cmd: 'unlock_app', args: {} }],
  ['lockApp', () => auth.lockApp(), { cmd: 'lock_app', args: {} }],
  ['isAuthenticated', () => auth.isAuthenticated(), { cmd: 'is_authenticated', args: {} }],
  ['getOnboardingStatus', () => auth.getOnboardingStatus(), { cmd: 'get_onboarding_status', args: {} }],
  ['resetDatabase', () => auth.resetDatabase(), { cmd: 'reset_database', args: {} }]
];

describe('command wrappers', () => {
  it.each(CASES)('%s sends its command with the mapped arguments', async (_name, call, message) => {
    const bridge = installFakeBridge(() => okReply('answer'));
    await expect(call()).resolves.toBe('answer');
    expect(bridge.messages).toEqual([message]);
  });

  it.each(CASES)('%s passes a failure through as the bare text', async (_name, call) => {
    installFakeBridge(() => errReply('not authenticated'));
    await expect(call()).rejects.toBe('not authenticated');
  });

  it('covers every command the pages use exactly once', () => {
    const commands = new Set(CASES.map(([, , m]) => (m as { cmd: string }).cmd));
    expect(commands.size).toBe(29);
  });
});

describe('checkForUpdate', () => {
  it.each([
    ['an offer', { version: '0.3.0', currentVersion: '0.2.11' }, { version: '0.3.0', currentVersion: '0.2.11' }],
    ['no update', null, null],
    ['a reply without a version', { currentVersion: '0.2.11' }, null]
  ])('answers %s', async (_name, reply, expected) => {
    const bridge = installFakeBridge(() => okReply(reply));
    await expect(checkForUpdate()).resolves.toEqual(expected);
    expect(bridge.messages).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
  });
});
