// The updater and the process restart, through the shell's plugin operations.
import { invoke } from './bridge';
import { PLUGIN } from './plugins';
import type { UpdateOffer } from './types';

/** The update on offer, or null when there is none; rejects when the check fails. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  const offer = await invoke(PLUGIN.updaterCheck);
  return offer && typeof offer.version === 'string' ? offer : null;
}

export const downloadAndInstall = () => invoke(PLUGIN.updaterDownloadAndInstall);
export const restartApp = () => invoke(PLUGIN.processRestart);

/**
 * "Update now": checks again and, when an update is still offered, downloads,
 * installs and restarts (the page ends there). Resolves false when the check
 * finds nothing; rejects with the failure of any step.
 */
export async function updateNow(): Promise<boolean> {
  const offer = await checkForUpdate();
  if (!offer) return false;
  await downloadAndInstall();
  await restartApp();
  return true;
}
