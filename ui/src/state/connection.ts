import type { CommandName } from '../ipc/commands';
import type { ErrorCode } from '../ipc/errors';
import { createStore, type Store } from './store';

/**
 * What the page knows of the web service: reached by the last call that went to it, out of reach
 * because the last call failed offline, or not known yet; and whether the system says there is a
 * network at all. A call's outcome is the better word: a service on this machine is reached with no
 * network, and one out of reach is out of reach whatever the system says.
 */
export interface Connection {
  service: 'unknown' | 'reachable' | 'unreachable';
  network: boolean;
}

/**
 * Commands whose answer came from the web service: their success means it was reached. Commands
 * that may answer from the library alone say nothing of it; any command that fails OFFLINE says it
 * is out of reach.
 */
export const SERVICE_COMMANDS: ReadonlySet<CommandName> = new Set<CommandName>([
  'catalog_get',
  'auth_complete_profile',
  'account_become_creator',
  'social_rate',
  'social_follow',
  'social_comment',
  'social_comment_pin',
  'social_comment_edit',
  'social_comment_delete',
  'social_report',
  'collection_install_plan',
  'collections_publish',
  'collections_mine',
  'collection_get',
  'collections_create',
  'collections_update',
  'collections_add_items',
  'collections_delete',
  'notifications_list',
  'notifications_mark_read',
  'studio_projects_list',
  'studio_project_get',
  'studio_project_create',
  'studio_project_update',
  'studio_project_delete',
  'studio_project_transfer',
  'studio_media_add',
  'studio_media_remove',
  'studio_media_arrange',
  'studio_analytics',
  'studio_members_list',
  'studio_member_invite',
  'studio_member_update',
  'studio_member_remove',
  'studio_version_status',
  'studio_version_yank',
  'studio_version_update',
  'studio_version_file_remove',
]);

export interface ConnectionTracker {
  store: Store<Connection>;
  /** A command ended: with its error's code, or null when it answered. */
  command(name: string, failed: ErrorCode | null): void;
  /** The web service answered (any status), or could not be reached. */
  service(reached: boolean): void;
}

export function createConnectionTracker(network = typeof navigator === 'undefined' ? true : navigator.onLine): ConnectionTracker {
  const store = createStore<Connection>({ service: 'unknown', network });
  const service = (reached: boolean) => {
    const next = reached ? 'reachable' : 'unreachable';
    if (store.get().service !== next) store.set((c) => ({ ...c, service: next }));
  };
  return {
    store,
    service,
    command(name, failed) {
      if (failed === 'OFFLINE') service(false);
      else if (failed === null && SERVICE_COMMANDS.has(name as CommandName)) service(true);
    },
  };
}

/** Whether the page counts the service as out of reach: a call said so, or nothing says otherwise while the system has no network. */
export const isOffline = (c: Connection) => c.service === 'unreachable' || (c.service === 'unknown' && !c.network);

/**
 * Follows the system's own word on the network: its "online" and "offline" events. Gone offline,
 * what the last call learnt of the service no longer holds.
 */
export function watchNetwork(target: Window, tracker: ConnectionTracker): () => void {
  const on = () => tracker.store.set((c) => ({ ...c, network: true }));
  const off = () => tracker.store.set((c) => ({ ...c, network: false, service: c.service === 'reachable' ? 'unknown' : c.service }));
  target.addEventListener('online', on);
  target.addEventListener('offline', off);
  return () => {
    target.removeEventListener('online', on);
    target.removeEventListener('offline', off);
  };
}
