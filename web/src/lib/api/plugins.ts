// The shell's plugin operations that the pages use, by name. Each wrapper passes
// the outcome through unchanged, like every command wrapper; the shell decides
// which of them a page may reach.
import { errorText, invoke, pluginCommand } from './bridge';

export const PLUGIN = {
  pageLoaded: pluginCommand('app', 'page_loaded'),
  openUrl: pluginCommand('opener', 'open_url'),
  autostartEnable: pluginCommand('autostart', 'enable'),
  autostartDisable: pluginCommand('autostart', 'disable'),
  autostartIsEnabled: pluginCommand('autostart', 'is_enabled'),
  updaterCheck: pluginCommand('updater', 'check'),
  updaterDownloadAndInstall: pluginCommand('updater', 'download_and_install'),
  processRestart: pluginCommand('process', 'restart')
} as const;

/** Opens `url` in the system browser (the shell only lets web and mail/phone URLs through). */
export function openUrl(url: string): Promise<null> {
  return invoke(PLUGIN.openUrl, { url });
}

/**
 * Tells the shell that the page at `path` is drawn (its start-up timing and
 * tests wait for it). A failure is only a diagnostic: the page works without it.
 */
export async function reportPageLoaded(path: string): Promise<void> {
  try {
    await invoke(PLUGIN.pageLoaded, { path });
  } catch (e) {
    console.warn('[tavolen] page_loaded not reported:', errorText(e));
  }
}
