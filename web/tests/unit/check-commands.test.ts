import { afterAll, describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The check of web.commands, fed a listing of the shell's table as the
// driver answers it and a typed map of its own, so each mistake is made on
// purpose.
describe('command contract check', () => {
  // Each case starts node and the TypeScript compiler: on a loaded machine
  // that takes longer than vitest's default of 5 s.
  const CHECK_TIMEOUT_MS = 30_000;
  const script = join(__dirname, '../../scripts/check-commands.mjs');
  const dir = mkdtempSync(join(tmpdir(), 'commands-'));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  const map = join(dir, 'commands.ts');
  writeFileSync(
    map,
    `export interface Commands {
      lock_app: { args: Record<string, never>; result: null };
      get_transaction: { args: { id: string }; result: string };
      get_recurring: { args: { accountId?: string | null; activeOnly?: boolean | null }; result: string[] };
    }\n`
  );
  const SHELL = [
    { name: 'lock_app', keys: [] },
    { name: 'get_transaction', keys: ['id'] },
    { name: 'get_recurring', keys: ['accountId', 'activeOnly'] }
  ];

  const run = (listing: unknown, mapPath = map) => {
    const listingPath = join(dir, 'listing.json');
    writeFileSync(listingPath, JSON.stringify(listing));
    const r = spawnSync(process.execPath, [script, '--listing', listingPath, '--map', mapPath], { encoding: 'utf8' });
    return { status: r.status, out: r.stdout, err: r.stderr };
  };

  it('passes when both sides have the same commands with the same keys, in any order', () => {
    const r = run([SHELL[2], SHELL[0], { ...SHELL[1] }]);
    expect(r.err).toBe('');
    expect(r.status).toBe(0);
    expect(r.out).toContain("the typed map matches the shell's 3 commands");
  }, CHECK_TIMEOUT_MS);

  it.each([
    [
      'a key the shell names differently',
      [SHELL[0], { name: 'get_transaction', keys: ['transactionId'] }, SHELL[2]],
      'get_transaction: argument keys differ: the shell takes `transactionId`, the typed map in MAP has `id`'
    ],
    [
      'a key the shell does not take',
      [SHELL[0], SHELL[1], { name: 'get_recurring', keys: ['accountId'] }],
      'get_recurring: argument keys differ: the shell takes `accountId`, the typed map in MAP has `accountId`, `activeOnly`'
    ],
    [
      'a command the map lacks',
      [...SHELL, { name: 'wipe_all_data', keys: [] }],
      'wipe_all_data: registered by the shell, missing from the typed map in MAP'
    ],
    [
      'a command the shell does not register',
      [SHELL[1], SHELL[2]],
      'lock_app: in the typed map in MAP, not registered by the shell'
    ]
  ])('fails on %s and says which', (_name, listing, problem) => {
    const r = run(listing);
    expect(r.status).toBe(1);
    expect(r.err).toContain("check-commands: the typed map and the shell's command table differ:");
    expect(r.err.split('\n')).toContain(`  ${problem.replace('MAP', map)}`);
  }, CHECK_TIMEOUT_MS);

  it('fails on a map that does not compile', () => {
    const broken = join(dir, 'broken.ts');
    writeFileSync(broken, 'export interface Commands { lock_app: { args: NoSuchType; result: null } }\n');
    const r = run(SHELL, broken);
    expect(r.status).toBe(1);
    expect(r.err).toContain(`check-commands: ${broken} does not compile:`);
    expect(r.err).toContain("Cannot find name 'NoSuchType'");
  }, CHECK_TIMEOUT_MS);
});
