// The session: the shell's five session commands and whether this web view
// has an unlocked session. Each wrapper passes the outcome through unchanged.
import { writable } from 'svelte/store';
import { invoke } from './api/bridge';

/** Whether this web view has an unlocked session; each window keeps its own. */
export const authenticated = writable(false);

export const unlockApp = () => invoke<boolean>('unlock_app');
export const lockApp = () => invoke<null>('lock_app');
export const isAuthenticated = () => invoke<boolean>('is_authenticated');
export const getOnboardingStatus = () => invoke<boolean>('get_onboarding_status');
export const resetDatabase = () => invoke<null>('reset_database');
