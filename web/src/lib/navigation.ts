// The app shell's navigation items and which one a path marks active.

export type NavIcon = 'home' | 'list' | 'card' | 'clock' | 'gear' | 'info';
export type IconName =
  | NavIcon
  | 'lock'
  | 'sync'
  | 'sign-out'
  | 'warning'
  | 'arrow-down'
  | 'arrow-left'
  | 'chevron-down'
  | 'external'
  | 'sun'
  | 'moon'
  | 'monitor';

export interface NavItem {
  href: string;
  label: string;
  icon: NavIcon;
}

/** Home, Transactions, Accounts, History, Settings: the sidebar and the tab bar. */
export const MAIN_ITEMS: readonly NavItem[] = [
  { href: '/', label: 'Home', icon: 'home' },
  { href: '/transactions', label: 'Transactions', icon: 'list' },
  { href: '/accounts', label: 'Accounts', icon: 'card' },
  { href: '/history', label: 'History', icon: 'clock' },
  { href: '/settings', label: 'Settings', icon: 'gear' }
];

/** At the foot of the sidebar only. */
export const ABOUT_ITEM: NavItem = { href: '/about', label: 'About', icon: 'info' };

const EXACT = new Set(['/', '/settings', '/about']);

/** Home, Settings and About match the path exactly; the others match it as a prefix. */
export function isActive(href: string, path: string): boolean {
  return EXACT.has(href) ? path === href : path.startsWith(href);
}
