import type { IpcError } from './errors';

/** The ten events the native side sends to the page. */
export const EVENT_NAMES = [
  'auth://state',
  'game://state',
  'job://progress',
  'job://finished',
  'studio://upload',
  'library://changed',
  'downloads://changed',
  'update://app-available',
  'studio://version-status',
  'deeplink://received',
] as const;

export type EventName = (typeof EVENT_NAMES)[number];

export type Unlisten = () => void;

/**
 * The page's one road to the native side. `invoke` resolves with the command's reply or rejects
 * with an `IpcError`; `listen` and `onFileDrop` return a function that removes the listener.
 */
export interface Adapter {
  readonly kind: 'shell' | 'mock';
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: EventName, cb: (payload: unknown) => void): Unlisten;
  onFileDrop(cb: (paths: string[]) => void): Unlisten;
}

export type { IpcError };
