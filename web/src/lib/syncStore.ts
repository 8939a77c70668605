// Whether this web view is syncing and when its accounts were last synced
// (an account's `updated_at`, RFC 3339 UTC, as the native side returns it).
import { writable } from 'svelte/store';

export interface SyncState {
  syncing: boolean;
  lastSyncedAt: string | null;
}

export const syncStore = writable<SyncState>({ syncing: false, lastSyncedAt: null });
