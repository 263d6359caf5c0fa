import type { QueryClient } from '@tanstack/react-query';
import type { Adapter } from '../ipc/adapter';
import { createCommands, type Commands } from '../ipc/commands';
import { ERROR_CODES, type ErrorCode } from '../ipc/errors';
import { createShellAdapter, windowBridge } from '../ipc/shellAdapter';
import { CrashReporter } from '../errors/crashReports';
import { JobsStore } from '../state/jobs';
import { AnswerCache } from '../state/answerCache';
import { initialSession, type SessionState } from '../state/events';
import { createStore, type Store } from '../state/store';
import { createConnectionTracker, type ConnectionTracker } from '../state/connection';
import type { AuthState } from '../ipc/schemas';

/** Everything the pages share for the life of one page load. */
export interface Runtime {
  adapter: Adapter;
  commands: Commands;
  queryClient: QueryClient;
  jobs: JobsStore;
  session: Store<SessionState>;
  crashes: CrashReporter;
  /** What the page knows of the web service's reach. */
  connection: ConnectionTracker;
}

export function createRuntime(adapter: Adapter): Runtime {
  const connection = createConnectionTracker();
  const commands = createCommands(adapter, (name, failed) => connection.command(name, failed));
  const queryClient = new AnswerCache({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: 30_000 },
      mutations: { retry: false },
    },
  });
  const crashes = new CrashReporter((error) => commands.ui_crash_report({ error }));
  return { adapter, commands, queryClient, jobs: new JobsStore(), session: createStore(initialSession), crashes, connection };
}

/** The window's bridge inside the desktop shell; the mock (loaded only then) everywhere else. */
export async function defaultAdapter(): Promise<Adapter> {
  const bridge = windowBridge();
  if (bridge) return createShellAdapter(bridge);
  const { createMockAdapter } = await import('../ipc/mock/mockAdapter');
  // Query switches for trying states by hand and in page tests: ?signedOut, ?recovery, ?unsafeDataFolder,
  // ?restored, ?readOnly, ?noCollections (the collections flag off), ?matureCatalogue (one demo mod marked 18+).
  const params = new URLSearchParams(window.location.search);
  const replies: Record<string, unknown> = {};
  if (params.has('recovery')) {
    replies.library_health = { mode: 'recovery', reason: 'damaged', message: 'database disk image is malformed', journals: 2 };
  }
  if (params.has('unsafeDataFolder')) {
    replies.library_health = {
      mode: 'recovery',
      reason: 'unsafeDataFolder',
      message:
        "The data folder /srv/games/Quorvel can't be used safely: other users can write to /srv/games, and so change what Quorvel reads and writes there. Quorvel has read nothing in it. Take their write access to /srv/games away (chmod go-w), or start Quorvel with QUORVEL_DATA_DIR set to a folder of your own.",
      journals: 0,
    };
  }
  if (params.has('restored')) replies.library_health = { mode: 'restored', backupAt: '2026-12-14T08:30:00+00:00' };
  if (params.has('readOnly')) {
    replies.app_update_status = { currentVersion: '0.3.0', readOnly: true, minSupportedVersion: '0.4.0', gsdRequiresApp: '0.4.1' };
  }
  // Library states: ?librarySize=5000, ?noGame, ?fail=command:CODE (repeatable), ?noAutoReport,
  // ?loaderMissing, ?noUpdates, ?twins.
  // ?noGame: no install and the first run already skipped; ?firstRun: no install, first run not yet done.
  if (params.has('noGame')) {
    replies.games_list = [];
    window.localStorage.setItem('qv.firstRun', 'skipped');
  }
  if (params.has('firstRun')) window.localStorage.removeItem('qv.firstRun');
  if (params.has('loaderMissing')) {
    replies.loaders_list = [
      { id: 'asi', name: 'ASI Loader', ref: 'core/asi-loader', installedVersion: null, enabled: false, supportedRange: '>=1.0.0', status: 'missing', updateAvailable: null, requiredBy: ['scripthaus/trainer-lite'], unmanaged: false },
    ];
  }
  if (params.has('noAutoReport')) replies.updates_auto_report = null;
  // ?interrupted: a deploy cut short earlier left its pending journal, which holds every deploy back.
  if (params.has('interrupted')) {
    replies.deploy_preview = {
      upToDate: false,
      add: 1,
      replace: 0,
      remove: 0,
      conflicts: [],
      issues: [{ code: 'recoveryPending', severity: 'error', message: 'A previous deploy was interrupted and must be recovered first.' }],
    };
  }
  // ?twins: the mod from a file carries the name of one from the catalogue.
  const modNames = params.has('twins') ? { 'local/my-paint-job': 'Neon Nights Lighting' } : undefined;
  // ?noUpdates: every mod is up to date.
  if (params.has('noUpdates')) replies.updates_check = [];
  // ?reinstated: a withdrawn revocation beside the one in force; ?reinstatedOnly: two withdrawn ones alone.
  const withdrawn = { ref: 'leo/port-gellhorn-hd', name: 'Port Gellhorn HD', version: '2.0.0', versionId: 'ver_20', reason: 'Reported by mistake.', severity: 'low', revokedAt: '2026-12-10T00:00:00Z', withdrawnAt: '2026-12-11T00:00:00Z', enabled: false };
  const withdrawnToo = { ref: 'vice/neon-nights', name: 'Neon Nights Lighting', version: '1.0.0', versionId: 'ver_31', reason: 'Reported by mistake.', severity: 'high', revokedAt: '2026-12-10T00:00:00Z', withdrawnAt: '2026-12-11T00:00:00Z', enabled: false };
  if (params.has('reinstated')) {
    replies.revocations_list = [
      { ref: 'shady/old-texture-pack', name: 'Old Texture Pack', version: '1.10.0', versionId: 'ver_10', reason: 'This version carries malware.', severity: 'critical', revokedAt: '2026-12-12T00:00:00Z', enabled: true },
      withdrawn,
    ];
  }
  if (params.has('reinstatedOnly')) replies.revocations_list = [withdrawn, withdrawnToo];
  const failures: Record<string, { code: ErrorCode; message: string }> = {};
  for (const f of params.getAll('fail')) {
    const [name, code] = f.split(':');
    if (name && code && (ERROR_CODES as readonly string[]).includes(code)) {
      failures[name] = { code: code as ErrorCode, message: `The mock failed ${name} with ${code}.` };
    }
  }
  const librarySize = params.has('librarySize') ? Number(params.get('librarySize')) : undefined;
  const flags: Record<string, boolean> = params.has('noCollections') ? { collections: false } : {};
  // ?noExtraFiles: the service turns the studio's extra files off.
  if (params.has('noExtraFiles')) flags.studioExtraFiles = false;
  // Set-up states: ?needsProfile, ?signingIn (with a device code), ?expired, ?offlineGrace, ?otherVolume.
  const authStates: Record<string, AuthState> = {
    needsProfile: { state: 'needsProfile', user: { id: 'usr_new', email: 'new@example.com', handle: null, displayName: null, avatarUrl: null, roles: [] } },
    signingIn: { state: 'signingIn', method: 'device', userCode: 'QV-4821', verificationUri: 'https://quorvel.example/device' },
    expired: { state: 'expired', user: null },
    offlineGrace: { state: 'offlineGrace', user: { id: 'usr_1', email: 'player@example.com', handle: 'player', displayName: 'Player', avatarUrl: null, roles: [] }, until: new Date(Date.now() + 2.5 * 86_400_000).toISOString() },
  };
  const auth = Object.keys(authStates).find((k) => params.has(k));
  const mock = createMockAdapter({
    signedOut: params.has('signedOut'),
    // ?realBackend: app_info says the real backend answers, not the demo.
    realBackend: params.has('realBackend'),
    notCreator: params.has('notCreator'),
    // ?signInFails: a sign-in goes back to signed out, as one whose provider is out of reach.
    signInFails: params.has('signInFails'),
    replies,
    failures,
    librarySize,
    ...(modNames ? { modNames } : {}),
    flags,
    noGames: params.has('firstRun'),
    ...(auth ? { auth: authStates[auth] } : {}),
    ...(params.has('otherVolume') ? { stagingSameVolume: false } : {}),
    // ?filesOnly: every mod of the library was installed from a file.
    ...(params.has('filesOnly') ? { filesOnly: true } : {}),
    // ?bigFolder: the folder a creator picks in the studio holds 20,000 entries.
    ...(params.has('bigFolder') ? { studioFolderSize: 20_000 } : {}),
  });
  // Lets a person or a page test send native events by hand; there is no such handle in the shell.
  Object.defineProperty(window, '__QV_MOCK__', { value: mock });
  return mock;
}
