import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';

// The module reads the stored choice when it loads, so each test loads it anew.
async function loadTheme() {
  vi.resetModules();
  return import('../../src/lib/theme');
}

type Listener = (e: { matches: boolean }) => void;

// A system colour-scheme preference the test can flip.
function fakeSystemPreference(dark: boolean) {
  const listeners = new Set<Listener>();
  const media = {
    matches: dark,
    addEventListener: (_: string, l: Listener) => listeners.add(l),
    removeEventListener: (_: string, l: Listener) => listeners.delete(l)
  };
  vi.stubGlobal('matchMedia', () => media);
  return {
    listeners,
    set(next: boolean) {
      media.matches = next;
      for (const l of listeners) l({ matches: next });
    }
  };
}

function otherWindowStores(key: string, value: string | null) {
  if (value === null) localStorage.removeItem(key);
  else localStorage.setItem(key, value);
  window.dispatchEvent(new StorageEvent('storage', { key, newValue: value }));
}

const rootTheme = () => document.documentElement.getAttribute('data-theme');

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => vi.unstubAllGlobals());

describe('theme', () => {
  it.each([
    [null, 'system'],
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['', 'system']
  ])('stored %s reads as %s', async (stored, choice) => {
    if (stored !== null) localStorage.setItem('tavolen-theme', stored);
    const theme = await loadTheme();
    expect(get(theme.themeChoice)).toBe(choice);
  });

  it('reads "system" when local storage throws', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const theme = await loadTheme();
    expect(theme.readStoredChoice()).toBe('system');
    vi.restoreAllMocks();
  });

  it('with "dark" stored the page is dark and ignores the system preference', async () => {
    localStorage.setItem('tavolen-theme', 'dark');
    const system = fakeSystemPreference(false);
    const theme = await loadTheme();
    const stop = theme.initTheme();
    expect(rootTheme()).toBe('dark');
    system.set(true);
    system.set(false);
    expect(rootTheme()).toBe('dark');
    stop();
  });

  it('with "system" stored the page follows the system preference without storing it', async () => {
    localStorage.setItem('tavolen-theme', 'system');
    const system = fakeSystemPreference(false);
    const theme = await loadTheme();
    const stop = theme.initTheme();
    expect(rootTheme()).toBe('light');
    system.set(true);
    expect(rootTheme()).toBe('dark');
    expect(localStorage.getItem('tavolen-theme')).toBe('system');
    expect(get(theme.themeChoice)).toBe('system');
    stop();
    system.set(false);
    expect(rootTheme()).toBe('dark');
    expect(system.listeners.size).toBe(0);
  });

  it('setTheme applies, stores and publishes the choice', async () => {
    fakeSystemPreference(true);
    const theme = await loadTheme();
    theme.setTheme('light');
    expect([rootTheme(), localStorage.getItem('tavolen-theme'), get(theme.themeChoice)]).toEqual([
      'light', 'light', 'light'
    ]);
    theme.setTheme('system');
    expect([rootTheme(), localStorage.getItem('tavolen-theme'), get(theme.themeChoice)]).toEqual([
      'dark', 'system', 'system'
    ]);
  });

  it('follows a choice made in the other window until stopped; empty values are ignored', async () => {
    fakeSystemPreference(false);
    const theme = await loadTheme();
    const stop = theme.initTheme();
    otherWindowStores('tavolen-theme', 'dark');
    expect([rootTheme(), get(theme.themeChoice)]).toEqual(['dark', 'dark']);
    otherWindowStores('tavolen-theme', null);
    otherWindowStores('other-key', 'light');
    expect(rootTheme()).toBe('dark');
    otherWindowStores('tavolen-theme', 'bogus');
    expect([rootTheme(), get(theme.themeChoice)]).toEqual(['light', 'system']);
    stop();
    otherWindowStores('tavolen-theme', 'dark');
    expect(rootTheme()).toBe('light');
  });
});
