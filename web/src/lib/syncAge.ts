// The age of the last sync as the sync chip shows it after "Synced ".

/** "just now", "5m ago", "3h ago" or "2d ago"; "" for an unreadable time. */
export function syncAgo(lastSyncedAt: string, now: number = Date.now()): string {
  const at = Date.parse(lastSyncedAt);
  if (Number.isNaN(at)) return '';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return 'just now';
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
