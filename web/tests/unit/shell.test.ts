import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isActive } from '../../src/lib/navigation';
import { syncAgo } from '../../src/lib/syncAge';
import { withTimeout } from '../../src/lib/startup';

describe('syncAgo', () => {
  const at = '2024-03-01T12:00:00Z';
  const after = (s: number) => Date.parse(at) + s * 1000;
  it.each([
    [0, 'just now'], [59.9, 'just now'], [60, '1m ago'], [5 * 60 + 30, '5m ago'], [3599, '59m ago'],
    [3600, '1h ago'], [23 * 3600 + 3599, '23h ago'], [24 * 3600, '1d ago'], [50 * 3600, '2d ago'],
    [-30, 'just now']
  ])('%s s after the sync reads "%s"', (seconds, text) => {
    expect(syncAgo(at, after(seconds))).toBe(text);
  });

  it('gives nothing for an unreadable time', () => {
    expect(syncAgo('yesterday', Date.now())).toBe('');
  });
});

describe('active navigation item', () => {
  it.each([
    ['/', '/', true], ['/', '/transactions', false], ['/transactions', '/transactions/abc', true],
    ['/accounts', '/accounts', true], ['/history', '/history/2024', true], ['/settings', '/settings', true],
    ['/settings', '/settings/x', false], ['/about', '/about', true], ['/about', '/', false]
  ])('%s on %s is %s', (href, path, active) => {
    expect(isActive(href, path)).toBe(active);
  });
});

describe('withTimeout', () => {
  it('settles like the promise in time, else rejects with the message', async () => {
    await expect(withTimeout(Promise.resolve(1), 50, 'slow')).resolves.toBe(1);
    await expect(withTimeout(Promise.reject('no'), 50, 'slow')).rejects.toBe('no');
    await expect(withTimeout(new Promise(() => {}), 20, 'slow')).rejects.toBe('slow');
  });
});

describe('markup check', () => {
  // Each case starts node and, for components, loads the Svelte compiler: on
  // a loaded machine that takes longer than vitest's default of 5 s.
  const CHECK_TIMEOUT_MS = 30_000;
  const script = join(__dirname, '../../scripts/check-markup.mjs');
  const run = (dir: string) => {
    try {
      execFileSync(process.execPath, [script, dir], { stdio: 'pipe' });
      return 0;
    } catch (e) {
      return (e as { status: number }).status;
    }
  };

  it.each([
    ['{@html text}', 'A.svelte', 1],
    ['el.innerHTML = text;', 'b.ts', 1],
    ['node.insertAdjacentHTML("beforeend", x)', 'c.js', 1],
    ['<p>{text}</p>', 'D.svelte', 0],
    ['el.textContent = text;', 'e.ts', 0],
    // Headings inside interactive elements, block content inside a button.
    ['<button type="button"><h3>Title</h3></button>', 'F.svelte', 1],
    ['<button type="button"><span><p>sub</p></span></button>', 'G.svelte', 1],
    ['<button type="button">{#if x}<div>a</div>{:else}<b>b</b>{/if}</button>', 'H.svelte', 1],
    ['<a href="/x">{#each xs as x}<h2>{x}</h2>{/each}</a>', 'I.svelte', 1],
    ['<div role="button" tabindex="0"><h4>t</h4></div>', 'J.svelte', 1],
    ['<h3><button type="button">Title</button></h3><p>sub</p>', 'K.svelte', 0],
    ['<a href="/x"><div>a block in a link</div></a>', 'L.svelte', 0],
    ['<section><h2>t</h2><button type="button"><span>x</span></button></section>', 'M.svelte', 0]
  ])('%s in %s gives exit status %s', (line, name, status) => {
    const dir = mkdtempSync(join(tmpdir(), 'markup-'));
    try {
      mkdirSync(join(dir, 'nested'));
      writeFileSync(join(dir, 'nested', name), `${line}\n`);
      expect(run(dir)).toBe(status);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, CHECK_TIMEOUT_MS);

  it('passes on the sources', () => {
    expect(run(join(__dirname, '../../src'))).toBe(0);
  }, CHECK_TIMEOUT_MS);
});
