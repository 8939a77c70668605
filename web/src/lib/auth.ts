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
