import type { DownloadItem } from '../ipc/schemas';

export type DownloadAction = 'pause' | 'resume' | 'retry' | 'cancel';

export const ACTIVE_STATES: ReadonlySet<DownloadItem['state']> = new Set(['queued', 'downloading', 'paused', 'verifying', 'installing']);

/** How many downloads are still under way, a paused one included: what the sidebar and the dashboard count. */
export function activeDownloadCount(items: readonly DownloadItem[]): number {
  return items.filter((d) => ACTIVE_STATES.has(d.state)).length;
}

/** While a download is under way the queue is asked again every 5 seconds; the events fill in between. */
export const DOWNLOADS_REFRESH_MS = 5000;

export function downloadsRefreshInterval(items: readonly DownloadItem[] | undefined): number | false {
  return items && activeDownloadCount(items) > 0 ? DOWNLOADS_REFRESH_MS : false;
}

/** What a download in each state offers: a retry of a failed one is a resume, not a new install. */
export function downloadActions(state: DownloadItem['state']): DownloadAction[] {
  const out: DownloadAction[] = [];
  if (state === 'queued' || state === 'downloading') out.push('pause');
  if (state === 'paused') out.push('resume');
  if (state === 'failed') out.push('retry');
  if (ACTIVE_STATES.has(state)) out.push('cancel');
  return out;
}

/**
 * The one button over all active downloads, when more than one is active: pause every
 * downloading item, or, when none is downloading, resume every paused one.
 */
export function bulkAction(items: DownloadItem[]): { action: 'pause' | 'resume'; ids: string[] } | null {
  if (items.filter((d) => ACTIVE_STATES.has(d.state)).length < 2) return null;
  const downloading = items.filter((d) => d.state === 'downloading').map((d) => d.id);
  if (downloading.length) return { action: 'pause', ids: downloading };
  const paused = items.filter((d) => d.state === 'paused').map((d) => d.id);
  return paused.length ? { action: 'resume', ids: paused } : null;
}
