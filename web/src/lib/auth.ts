// The session: the shell's five session commands and whether this web view
// has an unlocked session. Each wrapper passes the outcome through unchanged.
import { writable } from 'svelte/store';
import { invoke } from './api/bridge';

/** Whether this web view has an unlocked session; each window keeps its own. */
export const authenticated = writable(false);

export const unlockApp = () => invoke('unlock_app');
export const lockApp = () => invoke('lock_app');
export const isAuthenticated = () => invoke('is_authenticated');
export const getOnboardingStatus = () => invoke('get_onboarding_status');
export const resetDatabase = () => invoke('reset_database');

// The shell names a missing or locked system keyring in texts of its own
// (app/keychain/keychain.hpp): the cause is then the keyring, not the
// device-owner prompt.
const KEYRING_TEXT = 'The system keyring';

/** The hint the lock screen shows under a failed unlock's text. */
export const unlockHint = (error: string) =>
  error.startsWith(KEYRING_TEXT)
    ? 'Tavolen keeps the key to your data in the system keyring.'
    : 'Check that your system authentication is set up, then try again.';
