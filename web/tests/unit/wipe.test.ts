import { afterEach, describe, expect, it, vi } from 'vitest';
import { runWipe } from '../../src/lib/wipe';

afterEach(() => vi.restoreAllMocks());

const LEFT = 'Some data could not be deleted: keyring items db_key (the keyring is not available); delete them with your keyring manager';

describe('the outcome of a wipe', () => {
  it('asks the session after a refusal whether the page may stay', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const cases: [string, () => Promise<unknown>, (() => Promise<boolean>) | null, unknown][] = [
      ['finished', async () => null, null, { kind: 'wiped' }],
      ['refused, still unlocked', () => Promise.reject('failed to resolve app_data_dir: no HOME'), async () => true,
        { kind: 'failed', error: 'failed to resolve app_data_dir: no HOME' }],
      ['refused after the lock', () => Promise.reject(LEFT), async () => false, { kind: 'locked', leftovers: LEFT }],
      ['refused, and the session cannot say', () => Promise.reject('state mutex poisoned'),
        () => Promise.reject('state mutex poisoned'), { kind: 'locked', leftovers: 'state mutex poisoned' }]
    ];
    for (const [name, wipeAllData, isAuthenticated, outcome] of cases) {
      const asked = vi.fn(isAuthenticated ?? (async () => true));
      expect(await runWipe({ wipeAllData, isAuthenticated: asked }), name).toEqual(outcome);
      expect(asked, name).toHaveBeenCalledTimes(isAuthenticated ? 1 : 0);
    }
  });
});
