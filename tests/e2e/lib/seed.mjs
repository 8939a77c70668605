// A store synced from the fake banks, built before the app starts, through
// the app's own commands in the headless driver (lib/driver.mjs): unlock,
// link each institution, then one "Sync now" per day at that day's clock, so
// that each day leaves its balance snapshot as a user's daily syncs would.
//
//   const banks = await startFakeBanks();
//   const harbor = await banks.addInstitution({ institution_id: 'ins_harbor', ... });
//   await seedStore({
//     banks,
//     items: [harbor],                                 // what addInstitution answered
//     days: lastDays(30, '2025-03-12T15:00:00Z'),     // 30 clocks, one a day, oldest first
//     beforeSync: (day, i) => banks.changeItem(harbor.item_id, { accounts: [...] }),
//   });
//   const app = await startApp({ name: 'x', args: [...banks.appArgs(), '--clock-start=2025-03-12T15:00:00Z'] });
import { startDriver } from './driver.mjs';

const DAY_MS = 24 * 60 * 60 * 1000;

/** `count` RFC 3339 times one day apart, ending at `last`, oldest first. */
export function lastDays(count, last) {
  const end = Date.parse(last);
  return Array.from({ length: count }, (_, i) => new Date(end - (count - 1 - i) * DAY_MS).toISOString());
}

/**
 * Unlocks (creating the store on first use), links each item of `items`
 * ({item_id, public_token, institution_id?, institution_name?}, as
 * addInstitution answered plus the names), claims the SimpleFIN bridge when
 * `simplefin` is true, then for each time of `days`: moves the clock there,
 * awaits `beforeSync(time, index)` and runs sync_all (and sync_simplefin).
 * Resolves with the driver's last sync summary; the driver has exited.
 */
export async function seedStore({ banks, items = [], days = [], beforeSync, simplefin = false, args = [] }) {
  const driver = startDriver({ args: [...banks.appArgs(), ...args] });
  let summary = null;
  try {
    if (days.length > 0) await driver.setClock(days[0]);
    await driver.invoke('unlock_app');
    if (simplefin) await driver.invoke('set_simplefin_token', { setupToken: banks.simplefinSetupToken });
    const { items: known } = await banks.plaidState();
    for (const item of items) {
      const names = known.find((k) => k.item_id === item.item_id) ?? {};
      await driver.invoke('exchange_public_token', {
        publicToken: item.public_token,
        institutionId: item.institution_id ?? names.institution_id ?? null,
        institutionName: item.institution_name ?? names.institution_name ?? null
      });
    }
    await driver.idle(); // the detached first syncs of the new items
    for (const [index, time] of days.entries()) {
      await driver.setClock(time);
      if (beforeSync) await beforeSync(time, index);
      summary = await driver.invoke('sync_all');
      if (simplefin) await driver.invoke('sync_simplefin');
    }
    await driver.idle();
  } catch (e) {
    await driver.stop();
    throw new Error(`${e.message}\n${driver.log.join('')}`);
  }
  const status = await driver.stop();
  if (status !== 0) throw new Error(`tavolen-driver exited with ${status}\n${driver.log.join('')}`);
  return summary;
}
