import type { Adapter, EventName, Unlisten } from '../adapter';
import type { AppError, ErrorCode } from '../errors';
import { IpcError } from '../errors';
import type { CommandName } from '../commands';
import type {
  AuthState,
  AuthUser,
  DownloadItem,
  GameInstall,
  JobKind,
  LibraryMod,
  ModUpdate,
  PlatformNotification,
  Profile,
  Settings,
} from '../schemas';
import conflictsFixture from './fixtures/conflicts.json';
import downloadsFixture from './fixtures/downloads.json';
import gamesFixture from './fixtures/games.json';
import modsFixture from './fixtures/mods.json';
import notificationsFixture from './fixtures/notifications.json';
import profilesFixture from './fixtures/profiles.json';
import revocationsFixture from './fixtures/revocations.json';
import studioFixture from './fixtures/studio-projects.json';
import updatesFixture from './fixtures/updates.json';
import userFixture from './fixtures/user.json';
import { autoSort, enableCheck, makePlan, modDetail, moveEntry, orderIssues, requirementIssues, wizardSession } from './libraryMock';
import { catalogMockHandlers } from './catalogMock';
import { setupMockHandlers } from './setupMock';
import { mockHandle, studioMockHandlers, type StudioMockCommand } from './studioMock';

export interface MockOptions {
  /** Fixed clock for time stamps (default: the real clock). */
  now?: () => Date;
  /** Delay before each reply, in milliseconds (default 0). */
  delayMs?: number;
  /** Milliseconds between the steps of a timed job (default 120). */
  jobStepMs?: number;
  /** Number of library mods, up to 5,000; the fixtures are repeated to fill it. */
  librarySize?: number;
  /** Names that replace the fixtures' names of library mods, by reference. */
  modNames?: Record<string, string>;
  /** Start signed out instead of signed in. */
  signedOut?: boolean;
  /** Answers as the real backend, not the demo (app_info's "demo" false). */
  realBackend?: boolean;
  /** A rejection per command: an error record or a plain text. */
  failures?: Partial<Record<string, AppError | string>>;
  /** Replaces a command's reply. */
  replies?: Partial<Record<string, unknown>>;
  /** Ends the jobs a command starts with this error. */
  jobFailures?: Partial<Record<string, AppError>>;
  /** Feature flags of app_info that differ from the defaults. */
  flags?: Record<string, boolean>;
  /** Start with no game install (the first run). */
  noGames?: boolean;
  /** The sign-in state to start in (wins over signedOut). */
  auth?: AuthState;
  /** What the staging check says of the picked folder's volume (default true; null leaves it out). */
  stagingSameVolume?: boolean | null;
  /** The signed-in user lacks the creator role until the creator opt-in. */
  notCreator?: boolean;
  /** Entries of the folder a creator picks in the studio (default: a small mod folder). */
  studioFolderSize?: number;
  /** Every library mod was installed from a file: none comes from the catalogue, none has updates. */
  filesOnly?: boolean;
  /** Milliseconds between two progress reports of a studio upload (default 400). */
  uploadStepMs?: number;
  /** A sign-in goes back to signed out instead of completing, as one whose provider is out of reach. */
  signInFails?: boolean;
}

export interface MockAdapter extends Adapter {
  /** Sends an event to the page as the native side would. */
  emit(event: EventName, payload: unknown): void;
  /** Drops files on the window. */
  dropFiles(paths: string[]): void;
  /** Every call made so far, in order. */
  readonly calls: { name: string; args: Record<string, unknown> }[];
  /** Sets or clears the scripted rejection of one command. */
  fail(name: string, error: AppError | string | undefined): void;
  /** Sets or clears the error that ends the jobs one command starts. */
  failJob(name: string, error: AppError | undefined): void;
  /** Whether the sign-ins from now on go back to signed out instead of completing. */
  failSignIn(on: boolean): void;
  /** Puts another automatic update report in place, as a run of the automatic update would. */
  setAutoUpdateReport(report: unknown): void;
}

type Handler = (args: Record<string, unknown>) => unknown;

interface StudioDraftArgs {
  slug?: string;
  name?: string;
  summary?: string;
  kind?: string;
  categories?: string[];
  tags?: string[];
  license?: string;
  nsfw?: boolean;
}

/** A creator's project as the project page receives it. */
interface StudioProjectRecord {
  id: string;
  ref: string;
  name: string;
  summary: string;
  status: string;
  thumbnailUrl: string | null;
  latestVersion: { id: string; version: string; status: string } | null;
  downloads: number;
  rating: { avg: number | null; count: number };
  updatedAt: string;
  kind: string;
  categories: string[];
  tags: string[];
  license: string;
  licenseText?: string;
  nsfw: boolean;
  links: Record<string, string>;
  descriptionMd: string;
  media: unknown[];
  versions: unknown[];
  createdAt: string;
}

/** The ten members of a project that the project list receives. */
function studioSummary(p: StudioProjectRecord) {
  const { id, ref, name, summary, status, thumbnailUrl, latestVersion, downloads, rating, updatedAt } = structuredClone(p);
  return { id, ref, name, summary, status, thumbnailUrl, latestVersion, downloads, rating, updatedAt };
}

export const DEFAULT_SETTINGS: Settings = {
  theme: 'light',
  reducedTransparency: false,
  language: 'en',
  downloadConcurrency: 3,
  modUpdates: 'notify',
  appChannel: 'stable',
  telemetry: true,
  crashReports: true,
  gameCrashReports: true,
  showNsfw: false,
  unblurNsfwThumbnails: false,
  closeToTray: false,
  osNotifications: true,
  downloadBandwidthKbps: null,
  uploadBandwidthKbps: null,
  keepPreviousVersions: 1,
  autoDeploy: true,
};

const clone = <T>(v: T): T => structuredClone(v);

function hex32(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function libraryOf(size: number | undefined): LibraryMod[] {
  const base = clone(modsFixture) as LibraryMod[];
  const n = Math.min(Math.max(size ?? base.length, 0), 5000);
  const out: LibraryMod[] = [];
  for (let i = 0; i < n; i++) {
    const src = base[i % base.length]!;
    if (i < base.length) out.push(src);
    else out.push({ ...src, ref: `${src.ref}-${i}`, name: `${src.name} ${i}`, loadOrder: i + 1 });
  }
  return out;
}

/** A browser-only stand-in for the native side, seeded from the fixtures' records. */
export function createMockAdapter(options: MockOptions = {}): MockAdapter {
  const now = options.now ?? (() => new Date());
  const stepMs = options.jobStepMs ?? 120;
  const failures: Record<string, AppError | string | undefined> = { ...options.failures };
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const dropListeners = new Set<(paths: string[]) => void>();
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const jobFailures: Record<string, AppError | undefined> = { ...options.jobFailures };
  const locked = new Set<string>();
  let currentCommand = '';

  const user = clone(userFixture) as AuthUser;
  if (options.notCreator) user.roles = user.roles.filter((r) => r !== 'creator');
  let auth: AuthState = options.auth ?? (options.signedOut ? { state: 'signedOut' } : { state: 'signedIn', user });
  let signInFails = options.signInFails ?? false;
  let settings: Settings = { ...DEFAULT_SETTINGS };
  const games = options.noGames ? [] : (clone(gamesFixture) as GameInstall[]);
  let profiles = clone(profilesFixture) as Profile[];
  let mods = libraryOf(options.librarySize).map((m) => ({
    ...m,
    name: options.modNames?.[m.ref] ?? m.name,
    ...(options.filesOnly ? { source: 'local' as const, updateAvailable: null } : {}),
  }));
  let downloads = clone(downloadsFixture) as DownloadItem[];
  let updates = options.filesOnly ? [] : (clone(updatesFixture) as ModUpdate[]);
  let notifications = clone(notificationsFixture) as PlatformNotification[];
  const studio = clone(studioFixture) as StudioProjectRecord[];
  const studioProject = (id: string): StudioProjectRecord => studio.find((p) => p.id === id) ?? err('NOT_FOUND', 'Project not found.');
  let revocations = clone(revocationsFixture);
  // The stored report of the last automatic update run; `setAutoUpdateReport` puts another in place.
  let autoUpdateReport: unknown = undefined;
  const defaultAutoUpdateReport = () => ({
    id: 'gi_main-1765958400000',
    installId: installId(),
    at: '2026-12-17T08:00:00Z',
    updated: [
      { ref: 'leo/port-gellhorn-hd', name: 'Port Gellhorn HD', from: '1.0.0', to: '1.1.0' },
      { ref: 'vice/neon-nights', name: 'Neon Nights Lighting', from: '0.9.0', to: '1.0.0' },
    ],
    needsConsent: [
      { ref: 'scripthaus/trainer-lite', name: 'Trainer Lite', from: '0.9.0', to: '0.9.1', reason: 'the mod runs code in your game; review the update' },
    ],
    skipped: [],
    available: 3,
  });
  const pendingLinks: unknown[] = [];

  const emit = (event: string, payload: unknown) => {
    for (const cb of [...(listeners.get(event) ?? [])]) {
      try {
        cb(payload);
      } catch {
        // A listener's fault stays with that listener.
      }
    }
  };
  const installId = () => games.find((g) => g.active)?.id ?? games[0]?.id ?? '';
  const libraryChanged = (refs: string[] = []) => emit('library://changed', { installId: installId(), refs });
  const downloadsChanged = () => emit('downloads://changed', { items: clone(downloads) });

  const err = (code: ErrorCode, message: string): never => {
    throw new IpcError(code, message);
  };
  const requireSignedIn = () => {
    if (auth.state !== 'signedIn' && auth.state !== 'offlineGrace') err('NOT_SIGNED_IN', 'Sign in to Quorvel to do this.');
  };
  const str = (args: Record<string, unknown>, key: string): string => {
    const v = args[key];
    if (typeof v !== 'string') throw `command missing required key ${key}`;
    return v;
  };
  const findMod = (ref: string) => mods.find((m) => m.ref === ref) ?? err('NOT_FOUND', `Mod ${ref} is not installed.`);

  /** Runs a timed job: progress reports, then its end; the body may fail it. */
  const startJob = (kind: JobKind, label: string, steps = 4, onDone?: () => AppError | void, lastMessage = label) => {
    const jobId = `job_${hex32()}`;
    const command = currentCommand;
    let step = 0;
    const tick = () => {
      if (step < steps) {
        emit('job://progress', { jobId, kind, done: step, total: steps, message: `${label} (${step + 1}/${steps})` });
        step++;
        setTimeout(tick, stepMs);
        return;
      }
      emit('job://progress', { jobId, kind, done: steps, total: steps, message: lastMessage });
      const failure = jobFailures[command] ?? onDone?.();
      emit('job://finished', failure ? { jobId, ok: false, error: failure } : { jobId, ok: true });
    };
    setTimeout(tick, stepMs);
    return { jobId };
  };

  const modsList = (args: Record<string, unknown>) => {
    const q = (args.query ?? {}) as Record<string, unknown>;
    let items = mods;
    // Loaders belong to the mods section; the "modLoaders" section lists the launchers.
    if (q.scope === 'modLoaders') items = items.filter((m) => m.kind === 'launcher');
    if (q.scope === 'mods') items = items.filter((m) => m.kind !== 'launcher');
    const total = items.length;
    const terms = typeof q.q === 'string' ? q.q.trim().toLocaleLowerCase().split(/\s+/u).filter(Boolean) : [];
    if (terms.length) {
      const text = (m: LibraryMod) => [m.name, m.ref, m.author, m.summary, ...m.tags].join('\n').toLocaleLowerCase();
      items = items.filter((m) => terms.every((term) => text(m).includes(term)));
    }
    if (q.source === 'platform' || q.source === 'local') items = items.filter((m) => m.source === q.source);
    if (typeof q.category === 'string' && q.category !== '' && q.category !== 'all') {
      const c = (q.category as string).toLowerCase();
      items = items.filter((m) => m.categories.some((x) => x.toLowerCase() === c));
    }
    // The counts are taken before the status filter, so a tab keeps the others' numbers.
    const counts = {
      all: items.length,
      enabled: items.filter((m) => m.enabled).length,
      disabled: items.filter((m) => !m.enabled).length,
      updates: items.filter((m) => m.updateAvailable).length,
    };
    if (q.status === 'enabled') items = items.filter((m) => m.enabled);
    if (q.status === 'disabled') items = items.filter((m) => !m.enabled);
    if (q.status === 'updates') items = items.filter((m) => m.updateAvailable);
    const byName = (a: LibraryMod, b: LibraryMod) => (a.name.toLowerCase() < b.name.toLowerCase() ? -1 : a.name.toLowerCase() > b.name.toLowerCase() ? 1 : 0);
    const keys: Record<string, (a: LibraryMod, b: LibraryMod) => number> = {
      name: () => 0,
      installed: (a, b) => b.installedAt.localeCompare(a.installedAt),
      size: (a, b) => b.sizeBytes - a.sizeBytes,
      loadOrder: (a, b) => (a.loadOrder || Infinity) - (b.loadOrder || Infinity),
      updated: (a, b) => b.updatedAt.localeCompare(a.updatedAt),
    };
    const key = keys[typeof q.sort === 'string' ? q.sort : 'updated'] ?? keys.updated!;
    items = [...items].sort((a, b) => key(a, b) || byName(a, b));
    const offset = typeof q.offset === 'number' ? q.offset : 0;
    const limit = typeof q.limit === 'number' ? q.limit : items.length;
    return { items: clone(items.slice(offset, offset + limit)), counts, total };
  };

  const plan = (planId: string) => ({
    planId,
    root: null,
    items: [],
    totalBytes: 0,
    compat: 'compatible',
    requiresCodeConsent: false,
    conflicts: [],
    issues: [],
  });
  const loadOrder = () => {
    const conflicts = conflictsFixture as { winner: string; losers: string[] }[];
    return {
      profileId: profiles.find((p) => p.active)?.id ?? '',
      entries: [...mods]
        .filter((m) => m.loadOrder > 0)
        .sort((a, b) => a.loadOrder - b.loadOrder)
        .map((m) => ({
          position: m.loadOrder,
          ref: m.ref,
          name: m.name,
          version: m.version,
          thumbnailUrl: m.thumbnailUrl ?? null,
          enabled: m.enabled,
          locked: locked.has(m.ref),
          conflictsWon: conflicts.filter((c) => c.winner === m.ref).length,
          conflictsLost: conflicts.filter((c) => c.losers.includes(m.ref)).length,
        })),
      issues: orderIssues(mods),
    };
  };

  /** An imported profile that lacks two mods of the library's catalogue and one made from a file. */
  const importProfile = () => {
    const p: Profile = {
      id: `pr_${hex32().slice(0, 8)}`,
      name: 'Imported',
      description: null,
      active: false,
      modsCount: 4,
      enabledCount: 4,
      createdAt: now().toISOString(),
      updatedAt: now().toISOString(),
    };
    profiles = [...profiles, p];
    libraryChanged();
    return {
      ...p,
      missing: [
        { ref: 'night/city-lights', version: '2.1.0', enabled: true, options: { tint: 'amber' } },
        { ref: 'sound/engine-roar', version: '1.4.0', enabled: true },
        { ref: 'local/harbour-night-skin', version: '1.0.0', enabled: true },
      ],
    };
  };

  const ok = () => null;
  const handlers: Omit<Record<CommandName, Handler>, StudioMockCommand> & Partial<Record<StudioMockCommand, Handler>> = {
    app_info: () => ({
      version: '0.3.0',
      channel: 'stable',
      platform: 'browser',
      dataDir: '/home/player/.local/share/Quorvel/demo',
      logsDir: '/home/player/.local/share/Quorvel/logs',
      apiOrigin: 'https://api.quorvel.example',
      siteOrigin: 'https://quorvel.example',
      flags: { collections: true, creatorStudio: true, deviceCodeSignIn: false, loadOrderAutoSort: true, profileCloudSync: false, ...options.flags },
      demo: !options.realBackend,
    }),
    deeplink_pending: () => pendingLinks.splice(0),
    catalog_get: () => ({ status: 200, contentType: 'application/json', body: '{"items":[]}' }),
    auth_state: () => auth,
    auth_sign_in: () => {
      // The answer is the sign-in's first state; its end, a failure too, comes as "auth://state".
      const settled = auth;
      auth = { state: 'signingIn', method: 'loopback' };
      emit('auth://state', auth);
      setTimeout(() => {
        auth = signInFails ? settled : { state: 'signedIn', user };
        emit('auth://state', auth);
      }, stepMs);
      return auth;
    },
    auth_cancel_sign_in: () => (auth = { state: 'signedOut' }),
    auth_sign_out: () => {
      auth = { state: 'signedOut' };
      emit('auth://state', auth);
      return auth;
    },
    auth_complete_profile: () => (auth = { state: 'signedIn', user }),
    account_become_creator: () => {
      requireSignedIn();
      if (!user.roles.includes('creator')) user.roles = [...user.roles, 'creator'];
      auth = { state: 'signedIn', user: clone(user) };
      emit('auth://state', auth);
      return auth;
    },
    games_detect: () => [],
    games_add: () => games[0],
    games_list: () => clone(games),
    games_set_active: (a) => games.find((g) => g.id === str(a, 'id')) ?? err('NOT_FOUND', 'Game install not found.'),
    games_remove: ok,
    games_set_deploy_method: () => games[0],
    games_staging_check: () => ({ from: '/a', to: '/b', sameVolume: true, sizeBytes: 0, freeBytes: 1e12, redeploy: false }),
    games_staging_move: () => startJob('migrate', 'Moving the library folder'),
    launch_methods_list: () => [{ name: 'steam' }],
    launch_setup_get: () => ({ method: 'steam' }),
    larp_config_get: () => err('VALIDATION', 'Select and locate the VAD-IROR launcher first.'),
    larp_game_directory_sync: () => err('VALIDATION', 'LARP configuration is unavailable in the demo.'),
    larp_folder_open: () => err('VALIDATION', 'LARP configuration is unavailable in the demo.'),
    larp_config_save: () => err('VALIDATION', 'LARP configuration is unavailable in the demo.'),
    launch_setup_set: () => ({ method: 'steam' }),
    // Like the native side, the library answers only a usable session.
    mods_list: (a) => {
      requireSignedIn();
      return modsList(a);
    },
    mod_get: (a) => clone(modDetail(findMod(str(a, 'modRef')), profiles, mods)),
    mods_set_enabled: (a) => {
      const refs = (a.refs as string[]) ?? [];
      mods = mods.map((m) => (refs.includes(m.ref) ? { ...m, enabled: Boolean(a.enabled) } : m));
      libraryChanged(refs);
      return null;
    },
    mods_uninstall: (a) => {
      const refs = (a.refs as string[]) ?? [];
      mods = mods.filter((m) => !refs.includes(m.ref));
      libraryChanged(refs);
      return null;
    },
    mod_pin: (a) => {
      const ref = str(a, 'modRef');
      mods = mods.map((m) => (m.ref === ref ? { ...m, pinned: a.version != null } : m));
      libraryChanged([ref]);
      return null;
    },
    mod_set_options: ok,
    mod_open_folder: () => null,
    mod_compat_report: (a) => ({ build: '1.0.2', works: a.works ? 12 : 11, broken: a.works ? 1 : 2 }),
    library_status: (a) =>
      Object.fromEntries(
        ((a.refs as string[]) ?? []).map((ref) => {
          const m = mods.find((x) => x.ref === ref);
          return [ref, m ? { status: 'installed', version: m.version, enabled: m.enabled } : { status: 'notInstalled' }];
        }),
      ),
    social_rate: ok,
    social_follow: ok,
    social_comment: (a) => ({ id: `cm_${hex32().slice(0, 8)}`, body: a.body, createdAt: now().toISOString() }),
    social_comment_pin: ok,
    social_comment_edit: (a) => ({ id: a.commentId, body: a.body, editedAt: now().toISOString() }),
    social_comment_delete: ok,
    social_report: ok,
    collection_install_plan: () => plan('plan_col'),
    collection_install: () => startJob('install', 'Installing the collection'),
    collections_publish: () => ({ id: 'col_1', slug: 'my-setup' }),
    collections_mine: () => [],
    collection_get: (a) => ({ id: a.id, name: 'Collection', description: null, owner: { handle: 'player', displayName: 'Player', avatarUrl: null, verified: false }, visibility: 'private', items: [], updatedAt: now().toISOString() }),
    collections_create: () => ({ id: 'col_2' }),
    collections_update: ok,
    collections_add_items: () => ({ added: 0 }),
    collections_delete: ok,
    install_plan: (a) => {
      const ref = str(a, 'modRef');
      const name = ref.split('/')[1] ?? ref;
      const version = typeof a.version === 'string' ? a.version : '1.0.0';
      return makePlan(`plan_${hex32().slice(0, 8)}`, [{ ref, name, version, sizeBytes: 24_000_000 }], { ref, version });
    },
    install_execute: () =>
      startJob('install', 'Installing', 4, () => {
        libraryChanged();
      }),
    install_file: (a) => {
      const path = str(a, 'path');
      const extension = /\.([^./\\]+)$/u.exec(path)?.[1]?.toLowerCase();
      if (extension === '7z' || extension === 'rar') err('ARCHIVE_INVALID', "7z and RAR archives aren't supported. Extract it and pack the files as a .zip, then try again.");
      if (extension !== 'qorv' && extension !== 'zip') err('VALIDATION', 'Pick a .qorv or .zip file.');
      requireSignedIn();
      if (/\.zip$/i.test(path) && /plain/i.test(path)) return wizardSession(path);
      return startJob('install', 'Installing the file', 4, () => {
        // "night-ferry.qorv" joins the library enabled, needing a mod the library lacks.
        if (/night-ferry/i.test(path) && !mods.some((m) => m.ref === 'tinkerer/night-ferry')) {
          const base = mods.find((m) => m.source === 'local') ?? mods[0]!;
          mods = [...mods, { ...base, ref: 'tinkerer/night-ferry', name: 'Night Ferry', version: '1.0.0', enabled: true, hasCode: false, tags: [], loadOrder: mods.length + 1 }];
          libraryChanged(['tinkerer/night-ferry']);
        }
        return undefined;
      });
    },
    wizard_commit: (a) =>
      startJob('install', 'Installing the mapped archive', 4, () => {
        // The archive joins the library as a mod from a file, under the name given.
        const name = str(a, 'name');
        const slug = name.toLowerCase().replace(/[^a-z0-9]+/gu, '-').replace(/^-|-$/gu, '') || 'mod';
        const base = mods.find((m) => m.source === 'local') ?? mods[0]!;
        mods = [...mods, { ...base, ref: `local/${slug}`, source: 'local', name, hasCode: false, tags: [], loadOrder: mods.length + 1 }];
        libraryChanged([`local/${slug}`]);
      }),
    load_order_get: () => {
      requireSignedIn();
      return loadOrder();
    },
    load_order_move: (a) => {
      mods = moveEntry(mods, locked, str(a, 'modRef'), Number(a.position));
      libraryChanged();
      return loadOrder();
    },
    load_order_auto_sort: () => {
      mods = autoSort(mods, locked);
      libraryChanged();
      return loadOrder();
    },
    load_order_set_locked: (a) => {
      const ref = str(a, 'modRef');
      if (a.locked) locked.add(ref);
      else locked.delete(ref);
      libraryChanged();
      return loadOrder();
    },
    conflicts_get: () => {
      requireSignedIn();
      return clone(conflictsFixture);
    },
    // As the demo does: a running game is a blocking issue of the plan.
    deploy_preview: () => ({
      upToDate: false,
      add: 12,
      replace: 3,
      remove: 1,
      conflicts: clone(conflictsFixture),
      issues: [...(games[0]?.running ? [{ severity: 'error', message: 'GTA VI is running. Close the game to deploy.' }] : []), ...requirementIssues(mods)],
    }),
    deploy_run: () => startJob('deploy', 'Deploying'),
    play: () => {
      const g = games[0]!;
      g.running = true;
      emit('game://state', { installId: g.id, running: true, build: g.build });
      // As the native side does: the answer is the state when the command ran; the game's start
      // comes as "game://state", which may arrive before the answer.
      return { installId: g.id, running: false, build: g.build };
    },
    restore_vanilla: () => startJob('restore', 'Restoring the game to vanilla'),
    profiles_list: () => clone(profiles),
    profiles_create: (a) => {
      const p: Profile = {
        id: `pr_${hex32().slice(0, 8)}`,
        name: str(a, 'name'),
        description: null,
        active: false,
        modsCount: 0,
        enabledCount: 0,
        createdAt: now().toISOString(),
        updatedAt: now().toISOString(),
      };
      // Only a switch changes what the library shows: the native side emits no event for the others.
      profiles = [...profiles, p];
      return p;
    },
    profiles_rename: (a) => {
      const p = profiles.find((x) => x.id === str(a, 'id')) ?? err('NOT_FOUND', 'Profile not found.');
      p.name = str(a, 'name');
      return p;
    },
    profiles_delete: (a) => {
      const p = profiles.find((x) => x.id === str(a, 'id')) ?? err('NOT_FOUND', 'Profile not found.');
      if (p.active) err('CONFLICT', 'The active profile cannot be deleted.');
      profiles = profiles.filter((x) => x !== p);
      return null;
    },
    profiles_switch: (a) => {
      const id = str(a, 'id');
      const target = profiles.find((x) => x.id === id) ?? err('NOT_FOUND', 'Profile not found.');
      profiles = profiles.map((p) => ({ ...p, active: p.id === id }));
      libraryChanged();
      return { ...target, active: true };
    },
    profiles_export: (a) => ({ code: `qvp1.${str(a, 'id')}.mock` }),
    profiles_import: () => importProfile(),
    profile_missing_plan: (a) =>
      makePlan(
        'plan_missing',
        ((a.mods as { ref: string; version: string }[]) ?? []).map((m) => ({ ref: m.ref, name: m.ref.split('/')[1] ?? m.ref, version: m.version, sizeBytes: 30_000_000, reason: 'requested' as const })),
      ),
    profile_missing_install: () => startJob('install', 'Installing the missing mods'),
    updates_check: () => {
      requireSignedIn();
      return clone(updates);
    },
    updates_apply: (a) => {
      const refs = (a.refs as string[]) ?? [];
      return startJob('update', 'Updating', 4, () => {
        updates = updates.filter((u) => !refs.includes(u.ref));
        libraryChanged(refs);
      });
    },
    mod_rollback: ok,
    app_update_check: () => null,
    app_update_install: () => null,
    app_update_status: () => ({ currentVersion: '0.3.0', readOnly: false, minSupportedVersion: null, gsdRequiresApp: null }),
    revocations_list: () => clone(revocations),
    revocations_dismiss: (a) => {
      const ids = (a.versionIds as string[]) ?? [];
      revocations = revocations.filter((r) => !ids.includes(r.versionId));
      return null;
    },
    updates_auto_report: () => {
      requireSignedIn();
      return autoUpdateReport === undefined ? defaultAutoUpdateReport() : clone(autoUpdateReport);
    },
    downloads_list: () => clone(downloads),
    download_pause: (a) => {
      downloads = downloads.map((d) => (d.id === a.id ? { ...d, state: 'paused', speedBps: null } : d));
      downloadsChanged();
      return null;
    },
    download_resume: (a) => {
      downloads = downloads.map((d) => (d.id === a.id ? { ...d, state: 'queued' } : d));
      downloadsChanged();
      return null;
    },
    download_cancel: (a) => {
      downloads = downloads.map((d) => (d.id === a.id ? { ...d, state: 'cancelled', speedBps: null } : d));
      downloadsChanged();
      return null;
    },
    settings_get: () => ({ ...settings }),
    settings_set: (a) => {
      settings = { ...settings, ...((a.patch ?? {}) as Partial<Settings>) };
      return { ...settings };
    },
    diagnostics_export: () => ({ path: '/home/player/.local/share/Quorvel/diagnostics/quorvel-diagnostics.zip' }),
    diagnostics_share: () => err('VALIDATION', 'Log sharing requires a signed-in account.'),
    ui_crash_report: () => true,
    data_dir_move: () => startJob('migrate', 'Copying the app data', 4, undefined, 'Restart Quorvel to use the new folder'),
    caches_clear: () => ({ freedBytes: 0 }),
    logs_open: ok,
    library_health: () => ({ mode: 'ok' }),
    library_reset: () => err('VALIDATION', 'The library can only be reset in recovery mode.'),
    deploy_verify: () => ({ ok: true, changed: [] }),
    mods_enable_check: (a) => enableCheck(mods, (a.refs as string[]) ?? []),
    mod_set_update_policy: (a) => {
      const ref = str(a, 'modRef');
      mods = mods.map((m) => (m.ref === ref ? { ...m, updatePolicy: a.policy as LibraryMod['updatePolicy'] } : m));
      libraryChanged([ref]);
      return null;
    },
    loaders_list: () =>
      mods
        .filter((m) => m.kind === 'loader')
        .map((m) => ({
          id: m.ref.split('/')[1] ?? m.ref,
          name: m.name,
          ref: m.ref,
          installedVersion: m.version,
          enabled: m.enabled,
          supportedRange: '>=1.0.0',
          status: 'ok',
          updateAvailable: m.updateAvailable ?? null,
          requiredBy: mods.filter((x) => x.hasCode && x.kind !== 'loader').map((x) => x.ref),
          unmanaged: m.source === 'local',
        })),
    loader_install: () => plan('plan_loader'),
    pick_save_file: () => null,
    profiles_export_file: () => null,
    profiles_import_file: () => importProfile(),
    studio_projects_list: () => {
      requireSignedIn();
      return studio.map(studioSummary);
    },
    studio_project_get: (a) => {
      requireSignedIn();
      return clone(studioProject(str(a, 'projectId')));
    },
    studio_project_create: (a) => {
      requireSignedIn();
      const p = (a.project ?? {}) as StudioDraftArgs;
      if (!/^[a-z0-9][a-z0-9-]{1,62}$/.test(p.slug ?? '')) err('VALIDATION', 'The slug must be 2 to 63 lower-case letters, digits or dashes.');
      if (studio.some((x) => x.ref === `${user.handle}/${p.slug}`)) err('CONFLICT', 'You already have a project with this slug.');
      const at = now().toISOString();
      const project: StudioProjectRecord = {
        id: `sp_${hex32().slice(0, 8)}`,
        ref: `${user.handle ?? 'me'}/${p.slug}`,
        name: p.name ?? '',
        summary: p.summary ?? '',
        status: 'draft',
        thumbnailUrl: null,
        latestVersion: null,
        downloads: 0,
        rating: { avg: null, count: 0 },
        updatedAt: at,
        kind: p.kind ?? 'asset-pack',
        categories: p.categories ?? [],
        tags: p.tags ?? [],
        license: p.license ?? '',
        nsfw: p.nsfw ?? false,
        links: {},
        descriptionMd: '',
        media: [],
        versions: [],
        createdAt: at,
      };
      studio.push(project);
      return clone(project);
    },
    studio_project_update: (a) => {
      requireSignedIn();
      const project = studioProject(str(a, 'projectId'));
      const patch = (a.patch ?? {}) as Record<string, unknown>;
      for (const [key, value] of Object.entries(patch)) {
        if (value === null || value === undefined) continue;
        if (key === 'visibility') project.status = value as string;
        else if (key === 'licenseText') project.licenseText = value as string;
        else if (key in project) (project as unknown as Record<string, unknown>)[key] = clone(value);
      }
      project.updatedAt = now().toISOString();
      return clone(project);
    },
    studio_project_delete: (a) => {
      requireSignedIn();
      const project = studioProject(str(a, 'projectId'));
      studio.splice(studio.indexOf(project), 1);
      return null;
    },
    studio_project_transfer: (a) => {
      requireSignedIn();
      const project = studioProject(str(a, 'projectId'));
      const checked = mockHandle(str(a, 'toHandle'));
      if ('refused' in checked) err('VALIDATION', checked.refused);
      studio.splice(studio.indexOf(project), 1);
      return null;
    },
    notifications_list: (a) => {
      requireSignedIn();
      const items = a.unreadOnly ? notifications.filter((n) => !n.readAt) : notifications;
      return { items: clone(items), nextCursor: null, unread: notifications.filter((n) => !n.readAt).length };
    },
    notifications_mark_read: (a) => {
      const ids = a.ids === 'all' ? notifications.map((n) => n.id) : ((a.ids as string[]) ?? []);
      let updated = 0;
      notifications = notifications.map((n) => {
        if (!ids.includes(n.id) || n.readAt) return n;
        updated++;
        return { ...n, readAt: now().toISOString() };
      });
      return { updated };
    },
    notifications_toast: () => true,
    tray_set_labels: ok,
    window_minimize: ok,
    window_toggle_maximize: ok,
    window_close: ok,
    open_external: ok,
    pick_folder: () => null,
    pick_file: () => null,
  };
  Object.assign(
    handlers,
    catalogMockHandlers({ mods: () => mods, requireSignedIn, err, now, newId: hex32, userHandle: () => user.handle ?? 'me' }),
    setupMockHandlers({
      games,
      err,
      auth: () => auth,
      startJob: (kind, label, steps, onDone) => startJob(kind, label, steps, onDone),
      sameVolume: () => (options.stagingSameVolume === null ? undefined : (options.stagingSameVolume ?? true)),
    }),
  );
  Object.assign(
    handlers,
    studioMockHandlers({
      projects: () => studio,
      err,
      requireSignedIn,
      emit,
      startJob: (kind, label, steps) => startJob(kind, label, steps),
      newId: hex32,
      dataDir: '/home/player/.local/share/Quorvel/demo',
      uploadStepMs: options.uploadStepMs ?? 400,
      folderSize: options.studioFolderSize,
      fallbackPickFile: handlers.pick_file,
    }),
  );

  const adapter: MockAdapter = {
    kind: 'mock',
    calls,
    async invoke(name, args = {}) {
      calls.push({ name, args });
      if (options.delayMs) await new Promise((r) => setTimeout(r, options.delayMs));
      else await Promise.resolve();
      const scripted = failures[name];
      if (scripted !== undefined) throw typeof scripted === 'string' ? scripted : { ...scripted };
      if (options.replies && name in options.replies) return clone(options.replies[name]);
      const handler = (handlers as Record<string, Handler | undefined>)[name];
      if (!handler) throw `Command ${name} not found`;
      try {
        currentCommand = name;
        return handler(args);
      } catch (e) {
        // A thrown record leaves as the native side sends it: a plain object, or a plain text.
        if (e instanceof IpcError) throw e.toAppError();
        throw e;
      }
    },
    listen(event, cb): Unlisten {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (p: unknown) => cb(p);
      set.add(entry);
      return () => set.delete(entry);
    },
    onFileDrop(cb): Unlisten {
      const entry = (paths: string[]) => cb(paths);
      dropListeners.add(entry);
      return () => dropListeners.delete(entry);
    },
    emit,
    dropFiles(paths) {
      for (const cb of [...dropListeners]) cb(paths);
    },
    fail(name, error) {
      failures[name] = error;
    },
    failJob(name, error) {
      jobFailures[name] = error;
    },
    failSignIn(on) {
      signInFails = on;
    },
    setAutoUpdateReport(report) {
      autoUpdateReport = report;
    },
  };
  return adapter;
}
