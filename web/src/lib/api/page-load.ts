import { invoke, errorText, pluginCommand } from './bridge';

export const PAGE_LOADED = pluginCommand('app', 'page_loaded');

/**
 * Tells the shell that the page at `path` is drawn (its start-up timing and
 * tests wait for it). A failure is only a diagnostic: the page works without it.
 */
export async function reportPageLoaded(path: string): Promise<void> {
  try {
    await invoke(PAGE_LOADED, { path });
  } catch (e) {
    console.warn('[tavolen] page_loaded not reported:', errorText(e));
  }
}
