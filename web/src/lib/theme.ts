// The light or dark theme: the choice is stored in local storage under
// "tavolen-theme", shared with the other window through the storage event, and
// the resolved theme is written as `data-theme` on the root element.
import { writable } from 'svelte/store';

export type ThemeChoice = 'light' | 'dark' | 'system';
export type Theme = 'light' | 'dark';

export const THEME_KEY = 'tavolen-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    // Access can throw (storage disabled); the choice then reads as "system".
    return null;
  }
}

function asChoice(value: unknown): ThemeChoice {
  return value === 'light' || value === 'dark' || value === 'system' ? value : 'system';
}

/** The stored choice; "system" without storage or for any other value. */
export function readStoredChoice(): ThemeChoice {
  try {
    return asChoice(storage()?.getItem(THEME_KEY));
  } catch {
    return 'system';
  }
}

function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(DARK_QUERY).matches;
}

export function resolveTheme(choice: ThemeChoice | string): Theme {
  if (choice === 'light' || choice === 'dark') return choice;
  return systemPrefersDark() ? 'dark' : 'light';
}

function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export const themeChoice = writable<ThemeChoice>(readStoredChoice());

/** Applies and stores a choice. */
export function setTheme(choice: ThemeChoice): void {
  applyTheme(resolveTheme(choice));
  try {
    storage()?.setItem(THEME_KEY, choice);
  } catch (e) {
    console.warn('[tavolen] theme not stored:', e);
  }
  themeChoice.set(choice);
}

/**
 * Applies the stored choice, then follows the system preference (while the
 * choice is "system") and choices made in the other window. Returns the
 * function that stops following.
 */
export function initTheme(): () => void {
  setTheme(readStoredChoice());

  const media = typeof matchMedia === 'function' ? matchMedia(DARK_QUERY) : null;
  const onSystemChange = () => {
    if (readStoredChoice() === 'system') applyTheme(resolveTheme('system'));
  };
  const onStorage = (e: StorageEvent) => {
    if (e.key === THEME_KEY && e.newValue) setTheme(asChoice(e.newValue));
  };
  media?.addEventListener('change', onSystemChange);
  window.addEventListener('storage', onStorage);
  return () => {
    media?.removeEventListener('change', onSystemChange);
    window.removeEventListener('storage', onStorage);
  };
}
