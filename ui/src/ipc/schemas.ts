import { z } from 'zod';
import { ERROR_CODES } from './errors';

// The page runs under a policy without 'unsafe-eval': no code generation in the validator.
z.config({ jitless: true });

// One schema per record the page reads. Readers never depend on key order and ignore keys they
// do not know (the native side may add members), so objects are loose. The page's tests read the
// same records with every object closed, so a member no record names is caught there.
const obj = z.looseObject;
const text = z.string();
const opt = <T extends z.ZodType>(s: T) => s.nullable().optional();
const u64 = z.number().int().nonnegative();

/** One problem of a package, a manifest or a folder mapping. */
export const packageIssueSchema = obj({ severity: z.enum(['error', 'warning']), path: text, message: text, code: text.optional() });

// The details an error carries, by its code: a refusal of the web service brings its status and
// error code; a manifest check its issues; a package build, a folder mapping or the demo's reading
// of a package manifest its problems; a drift the number of changed files; a cancelled operation
// {"cancelled": true}. Absent or null when there are none.
const serviceStatus = obj({ status: u64, code: text.nullable() });
const errorDetails: { [C in (typeof ERROR_CODES)[number]]: z.ZodType } = {
  NOT_SIGNED_IN: serviceStatus,
  OFFLINE: z.never(),
  NOT_FOUND: serviceStatus,
  VALIDATION: z.union([
    obj({ issues: z.array(obj({ code: text, message: text, path: text, severity: z.enum(['error', 'warning']) })) }),
    z.array(packageIssueSchema),
    serviceStatus,
  ]),
  CONFLICT: z.union([serviceStatus, obj({ deployedMods: u64 })]),
  GAME_NOT_FOUND: z.never(),
  GAME_RUNNING: z.never(),
  DEPLOY_FAILED: z.never(),
  DEPLOY_DRIFT: obj({ count: u64 }),
  DOWNLOAD_FAILED: z.never(),
  HASH_MISMATCH: obj({ actual: text, expected: text, file: text }),
  ARCHIVE_INVALID: z.array(packageIssueSchema),
  DEPENDENCY_UNSATISFIED: obj({ explanation: z.array(text) }),
  PERMISSION_DENIED: serviceStatus,
  API_ERROR: serviceStatus,
  INTERNAL: obj({ cancelled: z.literal(true) }),
};

/** The error of a failed command or job: its code, the message to show, and the code's details. */
export const appErrorSchema = z.discriminatedUnion(
  'code',
  ERROR_CODES.map((code) => obj({ code: z.literal(code), message: text, details: errorDetails[code].nullable().optional() })) as unknown as [
    z.ZodObject<{ code: z.ZodLiteral<(typeof ERROR_CODES)[number]>; message: z.ZodString; details: z.ZodOptional<z.ZodNullable<z.ZodType>> }>,
  ],
);

export const jobStartedSchema = obj({ jobId: text });

export const appInfoSchema = obj({
  version: text,
  channel: z.enum(['stable', 'beta', 'nightly']),
  platform: z.enum(['windows', 'linux', 'macos', 'browser']),
  dataDir: text,
  logsDir: text,
  apiOrigin: text,
  siteOrigin: text,
  flags: z.record(z.string(), z.boolean()),
  demo: z.boolean(),
});

export const authUserSchema = obj({
  id: text,
  email: text,
  handle: opt(text),
  displayName: opt(text),
  avatarUrl: opt(text),
  roles: z.array(z.enum(['creator', 'moderator', 'admin'])),
});

export const authStateSchema = z.discriminatedUnion('state', [
  obj({ state: z.literal('signedOut') }),
  obj({
    state: z.literal('signingIn'),
    method: z.enum(['loopback', 'deeplink', 'device']),
    userCode: text.optional(),
    verificationUri: text.optional(),
  }),
  obj({ state: z.literal('needsProfile'), user: authUserSchema }),
  obj({ state: z.literal('signedIn'), user: authUserSchema }),
  obj({ state: z.literal('offlineGrace'), user: authUserSchema, until: text }),
  obj({ state: z.literal('expired'), user: authUserSchema.nullable() }),
]);

export const settingsSchema = obj({
  theme: z.enum(['light', 'dark', 'system']),
  reducedTransparency: z.boolean(),
  language: text,
  downloadConcurrency: u64,
  modUpdates: z.enum(['auto', 'notify', 'off']),
  appChannel: z.enum(['stable', 'beta']),
  telemetry: z.boolean(),
  crashReports: z.boolean(),
  gameCrashReports: z.boolean(),
  showNsfw: z.boolean(),
  unblurNsfwThumbnails: z.boolean(),
  closeToTray: z.boolean(),
  osNotifications: z.boolean(),
  downloadBandwidthKbps: u64.nullable(),
  uploadBandwidthKbps: u64.nullable(),
  keepPreviousVersions: z.number().int().min(0).max(255),
  autoDeploy: z.boolean(),
});

export const gameBuildStateSchema = obj({
  status: z.enum(['known', 'unknown', 'prerelease']),
  version: text.nullable(),
});

export const gameInstallSchema = obj({
  id: text,
  store: text,
  root: text,
  build: gameBuildStateSchema,
  deployMethod: text,
  active: z.boolean(),
  ready: z.boolean(),
  running: z.boolean(),
  gsdRevision: u64.nullable(),
  previousBuild: text.optional(),
  launchMethod: text.optional(),
  stagingRoot: text,
  stagingSameVolume: z.boolean().optional(),
});

export const gameStateSchema = obj({ installId: text, running: z.boolean(), build: gameBuildStateSchema });

export const modKinds = ['asset-pack', 'config', 'script', 'plugin', 'library', 'loader', 'bundle', 'launcher'] as const;

export const libraryModSchema = obj({
  ref: text,
  source: z.enum(['platform', 'local']),
  name: text,
  summary: text,
  thumbnailUrl: opt(text),
  categories: z.array(text),
  tags: z.array(text),
  kind: z.enum(modKinds),
  version: text,
  versionId: text,
  enabled: z.boolean(),
  compat: z.enum(['compatible', 'needs_update', 'incompatible', 'unknown']),
  updateAvailable: opt(text),
  pinned: z.boolean(),
  hasCode: z.boolean(),
  author: text,
  sizeBytes: u64,
  installedAt: text,
  updatedAt: text,
  loadOrder: u64,
  verifiedCreator: opt(z.boolean()),
  scanStatus: opt(z.enum(['clean', 'pending', 'flagged'])),
  updatePolicy: opt(z.enum(['auto', 'notify', 'never'])),
  rollbackTo: opt(text),
});

export const modCountsSchema = obj({ all: u64, enabled: u64, disabled: u64, updates: u64 });
export const modsListResponseSchema = obj({ items: z.array(libraryModSchema), counts: modCountsSchema, total: u64 });

export const libraryStatusSchema = z.discriminatedUnion('status', [
  obj({ status: z.literal('notInstalled') }),
  obj({ status: z.literal('installed'), version: text, enabled: z.boolean() }),
  obj({ status: z.literal('updateAvailable'), version: text, latest: text, enabled: z.boolean() }),
  obj({ status: z.literal('pinned'), version: text, enabled: z.boolean() }),
]);

export const profileSchema = obj({
  id: text,
  name: text,
  description: text.nullable(),
  active: z.boolean(),
  modsCount: u64,
  enabledCount: u64,
  createdAt: text,
  updatedAt: text,
});

export const modUpdateSchema = obj({
  ref: text,
  name: text,
  thumbnailUrl: text.nullable(),
  from: text,
  to: text,
  versionId: text,
  changelogExcerpt: text.nullable(),
  compatible: z.boolean(),
  sizeBytes: u64,
  publishedAt: text,
  policy: z.enum(['auto', 'notify', 'pinned']),
  updatePolicy: z.enum(['auto', 'notify', 'never']).optional(),
  codeConsent: z.boolean(),
});

export const downloadStates = ['queued', 'downloading', 'paused', 'verifying', 'installing', 'done', 'failed', 'cancelled'] as const;

export const downloadItemSchema = obj({
  id: text,
  ref: text,
  name: text,
  version: text,
  thumbnailUrl: text.nullable(),
  sizeBytes: u64,
  receivedBytes: u64,
  state: z.enum(downloadStates),
  speedBps: u64.nullable(),
  error: text.nullable(),
  createdAt: text,
});

export const fileConflictSchema = obj({ target: text, winner: text, losers: z.array(text) });

export const revokedModSchema = obj({
  ref: text,
  name: text,
  version: text,
  versionId: text,
  reason: text,
  severity: z.enum(['low', 'high', 'critical']),
  revokedAt: text,
  enabled: z.boolean(),
  withdrawnAt: text.optional(),
});

export const loadOrderEntrySchema = obj({
  position: u64,
  ref: text,
  name: text,
  version: text,
  thumbnailUrl: opt(text),
  enabled: z.boolean(),
  locked: z.boolean(),
  conflictsWon: u64,
  conflictsLost: u64,
});

export const appUpdateStatusSchema = obj({
  currentVersion: text,
  readOnly: z.boolean(),
  minSupportedVersion: text.nullable(),
  gsdRequiresApp: text.nullable(),
});

export const libraryHealthSchema = z.discriminatedUnion('mode', [
  obj({ mode: z.literal('ok') }),
  obj({ mode: z.literal('restored'), backupAt: text.nullable() }),
  obj({
    mode: z.literal('recovery'),
    reason: z.enum(['damaged', 'tooNew', 'unavailable', 'unsafeDataFolder']),
    message: text,
    journals: u64,
  }),
]);

export const platformNotificationSchema = obj({
  id: text,
  type: text,
  title: text,
  body: text,
  href: text.nullable(),
  readAt: text.nullable(),
  createdAt: text,
});

export const notificationPageSchema = obj({
  items: z.array(platformNotificationSchema),
  nextCursor: text.nullable(),
  unread: u64,
});

export const notificationsMarkedSchema = obj({ updated: u64 });

export const deepLinkSchema = z.discriminatedUnion('kind', [
  obj({
    kind: z.literal('mod'),
    owner: text,
    slug: text,
    src: z.literal('web').nullable(),
    action: z.enum(['rate', 'follow', 'report', 'comments']).optional(),
  }),
  obj({ kind: z.literal('studio'), projectId: text }),
  obj({ kind: z.literal('install'), owner: text, slug: text, version: text.nullable(), src: z.literal('web').nullable() }),
  obj({ kind: z.literal('collection'), id: text, src: z.literal('web').nullable() }),
  obj({ kind: z.literal('user'), handle: text, src: z.literal('web').nullable() }),
]);

/** One of the creator's projects, as the studio's list shows it. */
export const studioProjectSummarySchema = obj({
  id: text,
  ref: text,
  name: text,
  summary: text,
  status: text,
  thumbnailUrl: text.nullable(),
  latestVersion: obj({ id: text, version: text, status: text }).nullable(),
  downloads: u64,
  rating: obj({ avg: z.number().nullable(), count: u64 }),
  updatedAt: text,
});
/** One image of a project's gallery; "featured" marks the cover. */
export const studioMediaSchema = obj({ id: text, url: text, width: u64.nullable(), height: u64.nullable(), caption: text.nullable(), featured: z.boolean() });
/** One file of a version: the package ("primary") or an extra file. */
export const draftFileSchema = obj({ id: text, role: text, filename: text, sizeBytes: u64, scanStatus: text, state: text });
/** One version of a project, as the studio lists it. */
export const studioVersionSchema = obj({
  id: text,
  version: text.nullable(),
  channel: text,
  status: text,
  changelog: text,
  gameBuilds: text,
  sizeBytes: u64,
  downloads: u64,
  createdAt: text,
  publishedAt: text.nullable(),
  yankReason: text.nullable(),
  /** Left out by the native side when the version has no files. */
  files: z.array(draftFileSchema).default([]),
});
export const studioMemberSchema = obj({
  userId: text,
  handle: text,
  displayName: text.nullable(),
  avatarUrl: text.nullable(),
  role: z.enum(['owner', 'maintainer', 'uploader']),
  pending: z.boolean(),
});
export const packageBuildSchema = obj({ path: text, sha256: text, sizeBytes: u64, filesCount: u64, issues: z.array(packageIssueSchema), version: text.optional() });
export const folderEntrySchema = obj({ path: text, isDir: z.boolean(), size: u64 });
export const studioAnalyticsSchema = obj({
  from: text,
  to: text,
  totals: obj({ downloads: u64, uniqueInstalls: u64, followers: u64 }),
  series: z.array(obj({ date: text, downloads: u64, uniqueInstalls: u64 })),
  byVersion: z.array(obj({ version: text, downloads: u64 })),
  ratingDistribution: z.array(u64).optional(),
  topCountries: z.array(obj({ code: text, name: text, downloads: u64 })).optional(),
});

/** A creator's project as its studio page shows it. */
export const studioProjectSchema = studioProjectSummarySchema.extend({
  kind: text,
  categories: z.array(text),
  tags: z.array(text),
  license: text,
  licenseText: text.optional(),
  nsfw: z.boolean(),
  links: obj({ homepage: text.optional(), source: text.optional(), issues: text.optional(), discord: text.optional(), donate: text.optional() }),
  descriptionMd: text,
  media: z.array(studioMediaSchema),
  versions: z.array(studioVersionSchema),
  createdAt: text,
});

export const loaderStatusSchema = obj({
  id: text,
  name: text,
  ref: opt(text),
  installedVersion: opt(text),
  enabled: z.boolean(),
  supportedRange: opt(text),
  status: z.enum(['ok', 'missing', 'unsupported', 'notInstalled']),
  updateAvailable: opt(text),
  requiredBy: z.array(text),
  unmanaged: z.boolean(),
});
export const loadOrderIssueSchema = obj({ severity: z.enum(['error', 'warning']), message: text, refs: z.array(text) });
export const loadOrderSchema = obj({ profileId: text, entries: z.array(loadOrderEntrySchema), issues: z.array(loadOrderIssueSchema) });

/** A found install of the game, for the add-game step. */
export const detectedInstallSchema = obj({ store: text, root: text, build: gameBuildStateSchema, alreadyAdded: z.boolean() });
/** What moving an install's staging folder would do. */
export const stagingCheckSchema = obj({
  from: text,
  to: text,
  sameVolume: z.boolean().optional(),
  sizeBytes: u64,
  freeBytes: u64.optional(),
  redeploy: z.boolean(),
});
/** The web API's answer to a catalogue read, passed through. */
/** The key "contentType" is left out when the answer had no usable Content-Type. */
export const catalogAnswerSchema = obj({ status: z.number().int(), contentType: text.optional(), body: text });
export const compatReportSchema = obj({ build: text, works: u64, broken: u64 });
export const createdCollectionSchema = obj({ id: text });
/** A profile's share code. */
export const shareCodeSchema = obj({ code: text });
export const addedItemsSchema = obj({ added: u64 });
export const exportedFileSchema = obj({ path: text });
export const cachesClearedSchema = obj({ freedBytes: u64 });
export const deployVerifySchema = obj({
  ok: z.boolean(),
  changed: z.array(obj({ path: text, kind: z.enum(['missing', 'modified', 'unexpected']) })),
});
const autoUpdateItemSchema = obj({ ref: text, name: text, from: text, to: text, reason: text.optional() });
export const autoUpdateReportSchema = obj({
  id: text,
  installId: text,
  at: text,
  updated: z.array(autoUpdateItemSchema),
  needsConsent: z.array(autoUpdateItemSchema),
  skipped: z.array(autoUpdateItemSchema),
  available: u64,
  postponed: text.optional(),
});

// Event payloads.
export const jobKinds = ['install', 'download', 'deploy', 'undeploy', 'update', 'restore', 'build', 'publish', 'migrate'] as const;
export const jobProgressSchema = obj({ jobId: text, kind: z.enum(jobKinds), done: u64, total: u64, message: text });
export const jobFinishedSchema = obj({ jobId: text, ok: z.boolean(), error: appErrorSchema.optional() });
export const libraryChangedSchema = obj({ installId: text, refs: z.array(text) });
export const downloadsChangedSchema = obj({ items: z.array(downloadItemSchema) });
export const appUpdateAvailableSchema = obj({ version: text, notes: text, critical: z.boolean(), forced: z.boolean() });
const uploadPhase = z.enum(['uploading', 'paused', 'completing', 'processing', 'failed', 'done']);
export const uploadStateSchema = obj({
  uploadId: text,
  versionId: text,
  sentBytes: u64,
  totalBytes: u64,
  state: uploadPhase,
  error: text.nullable(),
  files: z
    .array(obj({ uploadId: text, role: text, filename: text, sentBytes: u64, totalBytes: u64, state: uploadPhase, error: text.nullable() }))
    .optional(),
});
export const versionStatusSchema = obj({
  id: text,
  version: text.nullable(),
  status: text,
  steps: z.array(obj({ key: text, state: text, message: text.nullable(), at: text.nullable() })),
  validation: z.array(obj({ severity: text, path: text, message: text })),
  scan: obj({ verdict: text, engines: z.array(obj({ engine: text, verdict: text, signature: text.nullable() })) }).nullable(),
  review: obj({ decision: text.nullable(), note: text.nullable(), reasonCodes: z.array(text) }).nullable(),
});
export const versionStatusEventSchema = obj({ versionId: text, status: versionStatusSchema });

export const eventSchemas = {
  'auth://state': authStateSchema,
  'game://state': gameStateSchema,
  'job://progress': jobProgressSchema,
  'job://finished': jobFinishedSchema,
  'studio://upload': uploadStateSchema,
  'library://changed': libraryChangedSchema,
  'downloads://changed': downloadsChangedSchema,
  'update://app-available': appUpdateAvailableSchema,
  'studio://version-status': versionStatusEventSchema,
  'deeplink://received': deepLinkSchema,
} as const;

export type AppInfo = z.infer<typeof appInfoSchema>;
export type AuthUser = z.infer<typeof authUserSchema>;
export type AuthState = z.infer<typeof authStateSchema>;
export type Settings = z.infer<typeof settingsSchema>;
export type GameInstall = z.infer<typeof gameInstallSchema>;
export type GameState = z.infer<typeof gameStateSchema>;
export type LibraryMod = z.infer<typeof libraryModSchema>;
export type ModsListResponse = z.infer<typeof modsListResponseSchema>;
export type LibraryStatus = z.infer<typeof libraryStatusSchema>;
export type Profile = z.infer<typeof profileSchema>;
export type ModUpdate = z.infer<typeof modUpdateSchema>;
export type DownloadItem = z.infer<typeof downloadItemSchema>;
export type AppUpdateStatus = z.infer<typeof appUpdateStatusSchema>;
export type LibraryHealth = z.infer<typeof libraryHealthSchema>;
export type PlatformNotification = z.infer<typeof platformNotificationSchema>;
export type NotificationPage = z.infer<typeof notificationPageSchema>;
export type DeepLink = z.infer<typeof deepLinkSchema>;
export type JobKind = (typeof jobKinds)[number];
export type JobProgress = z.infer<typeof jobProgressSchema>;
export type JobFinished = z.infer<typeof jobFinishedSchema>;
export type LibraryChanged = z.infer<typeof libraryChangedSchema>;
export type DownloadsChanged = z.infer<typeof downloadsChangedSchema>;
export type AppUpdateAvailable = z.infer<typeof appUpdateAvailableSchema>;
