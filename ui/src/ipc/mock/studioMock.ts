import type { ErrorCode } from '../errors';
import type {
  DraftFile,
  FolderEntry,
  PackageIssue,
  RootMapping,
  StudioMediaItem,
  StudioMember,
  StudioVersion,
  UploadFileState,
  UploadPhase,
  UploadState,
  VersionStatus,
} from '../../studio/pipeline';
import { MOCK_PNGS } from './fixtures/studioImages';

type Handler = (args: Record<string, unknown>) => unknown;

/** The parts of a mock project record that the studio's tabs change. */
interface ProjectRecord {
  id: string;
  ref: string;
  latestVersion: { id: string; version: string; status: string } | null;
  thumbnailUrl: string | null;
  media: unknown[];
  versions: unknown[];
}

interface Deps {
  projects: () => ProjectRecord[];
  err: (code: ErrorCode, message: string) => never;
  requireSignedIn: () => void;
  emit: (event: 'studio://upload' | 'studio://version-status', payload: unknown) => void;
  startJob: (kind: 'install', label: string, steps?: number) => { jobId: string };
  newId: () => string;
  dataDir: string;
  /** Milliseconds between two progress reports of an upload. */
  uploadStepMs: number;
  /** Entries of the folder the creator picks (default: a small mod folder). */
  folderSize?: number;
  /** The file pickers the studio does not use go here. */
  fallbackPickFile: Handler;
}

const png = (i: number) => `data:image/png;base64,${MOCK_PNGS[i % MOCK_PNGS.length]}`;
const TODAY = Date.UTC(2026, 11, 17);
const day = (offset: number) => new Date(TODAY + offset * 86_400_000).toISOString().slice(0, 10);

/** The mod folder the creator picks: a few files at several depths. */
function folderListing(size: number | undefined): FolderEntry[] {
  const out: FolderEntry[] = [
    { path: 'README.md', isDir: false, size: 2_140 },
    { path: 'config.ini', isDir: false, size: 512 },
    { path: 'scripts', isDir: true, size: 0 },
    { path: 'scripts/neon.lua', isDir: false, size: 18_220 },
    { path: 'textures', isDir: true, size: 0 },
    { path: 'textures/neon_a.dds', isDir: false, size: 4_194_432 },
    { path: 'textures/neon_b.dds', isDir: false, size: 4_194_432 },
    { path: 'textures/sub', isDir: true, size: 0 },
    { path: 'textures/sub/glow.dds', isDir: false, size: 1_048_704 },
    { path: 'textures-credits.txt', isDir: false, size: 310 },
  ];
  if (size && size > out.length) {
    out.push({ path: 'many', isDir: true, size: 0 });
    for (let i = out.length; i < size; i++) out.push({ path: `many/file-${String(i).padStart(5, '0')}.dds`, isDir: false, size: 1024 + i });
  }
  // Byte order of the paths, as the native listing sorts them.
  return out.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

const ROOTS = ['game', 'mods', 'scripts', 'plugins', 'documents'];
const KINDS = ['asset-pack', 'config', 'script', 'plugin', 'library', 'loader', 'bundle', 'launcher'];
const SEMVER = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$/;
const MOD_REF = /^[a-z0-9][a-z0-9-]{1,38}\/[a-z0-9][a-z0-9-]{1,62}$/;

/** The package check as the native side words it: mappings, then manifest fields, errors first. */
export function mockPackageIssues(listing: FolderEntry[], mapping: RootMapping[], manifest: unknown): PackageIssue[] {
  const issues: PackageIssue[] = [];
  const m = manifest && typeof manifest === 'object' && !Array.isArray(manifest) ? (manifest as Record<string, unknown>) : null;
  const launcher = m?.kind === 'launcher';
  if (launcher) {
    if (mapping.length) issues.push({ severity: 'error', path: 'mapping', message: 'A launch method has no files: remove the folder mappings. Everyone installs the launcher themselves and tells the app where it is.' });
  } else {
    if (!mapping.length) issues.push({ severity: 'error', path: 'mapping', message: 'Map at least one folder to a target root.' });
    mapping.forEach((map, i) => {
      const to = /^([^:]*):\/(.*)$/.exec(map.to);
      if (!to || !ROOTS.includes(to[1]!)) {
        issues.push({ severity: 'error', path: `mapping/${i}/to`, message: `"${map.to}" isn't a target root. Use one of: ${ROOTS.map((r) => `${r}:/`).join(', ')}.` });
        return;
      }
      const from = map.from.replace(/^\/+|\/+$/g, '');
      const escapes = (s: string) => s.split(/[\\/]/).includes('..') || s.includes(':') || s.startsWith('\\');
      if (escapes(from) || escapes(to[2]!)) {
        issues.push({ severity: 'error', path: `mapping/${i}`, message: `"${map.from}" → "${map.to}" leaves its root folder.` });
        return;
      }
      if (from && !listing.some((e) => e.path === from || e.path.startsWith(`${from}/`))) {
        issues.push({ severity: 'error', path: `mapping/${i}/from`, message: `"${from}" doesn't exist in the folder.` });
      }
    });
    if (!listing.some((e) => !e.isDir)) issues.push({ severity: 'error', path: '', message: 'The folder has no files.' });
  }
  if (!m) {
    issues.push({ severity: 'error', path: '', message: 'The manifest must be a JSON object.' });
  } else {
    const textOf = (key: string) => (typeof m[key] === 'string' ? (m[key] as string).trim() : '');
    const id = textOf('id');
    if (!id) issues.push({ severity: 'error', path: '/id', message: 'Required: the mod id as "owner/slug".' });
    else if (!MOD_REF.test(id)) issues.push({ severity: 'error', path: '/id', message: `"${id}" isn't a valid "owner/slug" id.` });
    const name = textOf('name');
    if (!name) issues.push({ severity: 'error', path: '/name', message: 'Required: a display name.' });
    else if ([...name].length > 80) issues.push({ severity: 'error', path: '/name', message: 'At most 80 characters.' });
    const version = textOf('version');
    if (!version) issues.push({ severity: 'error', path: '/version', message: 'Required: a semantic version such as 1.0.0.' });
    else if (!SEMVER.test(version)) issues.push({ severity: 'error', path: '/version', message: `"${version}" isn't a semantic version.` });
    if (!('kind' in m)) issues.push({ severity: 'error', path: '/kind', message: 'Required: the mod kind.' });
    else if (!KINDS.includes(m.kind as string)) issues.push({ severity: 'error', path: '/kind', message: 'Use one of asset-pack, config, script, plugin, library, loader, bundle.' });
    if (!textOf('summary')) issues.push({ severity: 'warning', path: '/summary', message: "Add a one-line summary; it's shown on cards." });
    // The fields the native check requires of every manifest besides those above.
    const authors = Array.isArray(m.authors) ? (m.authors as { name?: unknown }[]) : null;
    if (!authors) issues.push({ severity: 'error', path: '/authors', message: '`authors` is required' });
    else if (authors.length === 0) issues.push({ severity: 'error', path: '/authors', message: 'needs at least 1 author(s), found 0' });
    if (!textOf('license')) issues.push({ severity: 'error', path: '/license', message: '`license` is required' });
    const categories = Array.isArray(m.categories) ? (m.categories as unknown[]) : null;
    if (!categories) issues.push({ severity: 'error', path: '/categories', message: '`categories` is required' });
    else if (categories.length < 1 || categories.length > 3) issues.push({ severity: 'error', path: '/categories', message: `needs 1 to 3 categories, found ${categories.length}` });
    const game = m.game && typeof m.game === 'object' ? (m.game as Record<string, unknown>) : null;
    if (!game) issues.push({ severity: 'error', path: '/game', message: '`game` is required' });
    else if (typeof game.builds !== 'string' || !game.builds.trim()) issues.push({ severity: 'error', path: '/game/builds', message: '`builds` is required' });
  }
  return [...issues.filter((i) => i.severity === 'error'), ...issues.filter((i) => i.severity === 'warning')];
}

/** The versions of the first demo project: one in every state of the pipeline. */
function seedVersions(): StudioVersion[] {
  const v = (id: string, version: string | null, status: string, extra: Partial<StudioVersion> = {}): StudioVersion => ({
    id,
    version,
    channel: 'release',
    status,
    changelog: '',
    gameBuilds: '>=1.0.120 <1.1',
    sizeBytes: 9_600_000,
    downloads: 0,
    createdAt: '2026-12-01T10:00:00Z',
    publishedAt: null,
    yankReason: null,
    files: [],
    ...extra,
  });
  const file = (id: string, role: string, filename: string, state: string, scanStatus = 'clean'): DraftFile => ({ id, role, filename, sizeBytes: role === 'primary' ? 9_600_000 : 4_096, scanStatus, state });
  return [
    v('sv_18', null, 'draft', { channel: 'beta', sizeBytes: 0, createdAt: '2026-12-16T09:00:00Z' }),
    v('sv_17', '1.2.0-beta.2', 'uploading', {
      channel: 'beta',
      changelog: 'Glow on wet streets.',
      createdAt: '2026-12-15T09:00:00Z',
      files: [file('df_171', 'primary', 'neon-nights-1.2.0-beta.2.qorv', 'uploading', 'pending'), file('df_172', 'optional', 'readme.txt', 'uploaded')],
    }),
    v('sv_16', '1.1.0', 'processing', { changelog: 'Softer signs downtown.', createdAt: '2026-12-14T09:00:00Z' }),
    v('sv_15', '1.0.2', 'in_review', { changelog: 'Fixes flicker at dawn.', createdAt: '2026-12-13T09:00:00Z' }),
    v('sv_14', '1.0.1', 'changes_requested', {
      changelog: 'Brighter **harbour**.',
      createdAt: '2026-12-12T09:00:00Z',
      files: [file('df_141', 'primary', 'neon-nights-1.0.1.qorv', 'uploaded'), file('df_142', 'optional', 'preset.ini', 'uploaded')],
    }),
    v('sv_11', '1.0.0', 'published', { changelog: 'First release.', downloads: 14_900, createdAt: '2026-12-01T09:00:00Z', publishedAt: '2026-12-02T09:00:00Z' }),
    v('sv_13', '0.9.1', 'rejected', { changelog: 'Test build.', createdAt: '2026-11-20T09:00:00Z' }),
    v('sv_12', '0.9.0', 'yanked', { changelog: 'Beta.', downloads: 330, createdAt: '2026-11-10T09:00:00Z', publishedAt: '2026-11-11T09:00:00Z', yankReason: 'Crashes on the 1.0.121 build.' }),
  ];
}

/** The pipeline report of a version, from its state. */
function statusOf(v: StudioVersion): VersionStatus {
  const order = ['upload', 'validate', 'scan', 'review', 'publish'];
  const reached: Record<string, number> = { draft: 0, uploading: 0, processing: 1, in_review: 3, changes_requested: 3, published: 5, rejected: 3, yanked: 5 };
  const at = reached[v.status] ?? 0;
  const steps = order.map((key, i) => ({
    key,
    state: i < at ? 'done' : i === at && v.status !== 'draft' ? (v.status === 'rejected' || v.status === 'changes_requested' ? 'failed' : 'running') : 'pending',
    message: i === at && v.status === 'changes_requested' ? 'The moderator asked for changes.' : null,
    at: i < at ? '2026-12-12T10:0' + i + ':00Z' : null,
  }));
  return {
    id: v.id,
    version: v.version,
    status: v.status,
    steps,
    validation: v.status === 'changes_requested' ? [{ severity: 'warning', path: 'quorvel.json', message: 'The summary repeats the name.' }, { severity: 'error', path: 'content/mods/preset.ini', message: 'Presets must not change game files.' }] : [],
    scan: at >= 3 ? { verdict: 'clean', engines: [{ engine: 'ClamAV', verdict: 'clean', signature: null }] } : null,
    review:
      v.status === 'changes_requested'
        ? { decision: 'changes', note: 'Please drop the preset that edits game files.', reasonCodes: ['files.game'] }
        : v.status === 'rejected'
          ? { decision: 'reject', note: 'This build does not start.', reasonCodes: ['broken'] }
          : null,
  };
}

interface MockUpload {
  versionId: string;
  files: UploadFileState[];
  timer: ReturnType<typeof setTimeout> | null;
}

/** One record for all uploads of a version: sums, the worst state, the first failure's error. */
function combined(u: MockUpload): UploadState {
  const files = u.files;
  const primary = files.find((f) => f.role === 'primary') ?? files[0]!;
  const any = (s: UploadPhase) => files.some((f) => f.state === s);
  const state: UploadPhase = any('failed') ? 'failed' : any('paused') ? 'paused' : any('uploading') ? 'uploading' : any('completing') ? 'completing' : primary.state;
  const failed = files.find((f) => f.state === 'failed');
  const error = failed ? (failed.role === 'primary' ? failed.error : `${failed.filename}: ${failed.error}`) : null;
  return {
    uploadId: primary.uploadId,
    versionId: u.versionId,
    sentBytes: files.reduce((n, f) => n + f.sentBytes, 0),
    totalBytes: files.reduce((n, f) => n + f.totalBytes, 0),
    state,
    error,
    ...(files.length > 1 ? { files: structuredClone(files) } : {}),
  };
}

/** The commands the studio's mock answers beyond its projects. */
export const STUDIO_MOCK_COMMANDS = [
  'studio_members_list',
  'studio_member_invite',
  'studio_member_update',
  'studio_member_remove',
  'studio_media_read',
  'studio_media_add',
  'studio_media_remove',
  'studio_media_arrange',
  'studio_analytics',
  'studio_folder_scan',
  'studio_validate',
  'studio_build_package',
  'studio_package_inspect',
  'studio_test_install',
  'studio_publish',
  'studio_upload_pause',
  'studio_upload_resume',
  'studio_upload_cancel',
  'studio_version_status',
  'studio_version_update',
  'studio_version_yank',
  'studio_version_file_remove',
] as const;
export type StudioMockCommand = (typeof STUDIO_MOCK_COMMANDS)[number];

/**
 * A handle as the app reads it: trimmed, every leading at-sign dropped, lower-cased, then 2 to 39
 * lower-case letters, digits and dashes, not beginning with a dash. The refusal quotes the
 * trimmed text as typed.
 */
export function mockHandle(text: string): { handle: string } | { refused: string } {
  const given = text.trim();
  const handle = given.replace(/^@+/, '').toLowerCase();
  return /^[a-z0-9][a-z0-9-]{1,38}$/.test(handle) ? { handle } : { refused: `"${given}" isn't a Quorvel handle.` };
}

/** The studio's member, gallery, analytics, version and packaging commands of the mock. */
export function studioMockHandlers(deps: Deps): Record<StudioMockCommand | 'pick_file', Handler> {
  const { err, requireSignedIn, emit, newId } = deps;
  const project = (id: unknown) => deps.projects().find((p) => p.id === id) ?? err('NOT_FOUND', 'Project not found.');
  const str = (a: Record<string, unknown>, key: string): string => {
    const v = a[key];
    if (typeof v !== 'string') throw `command missing required key ${key}`;
    return v;
  };

  const first = deps.projects()[0];
  if (first) {
    first.versions = seedVersions();
    first.media = [
      { id: 'md_1', url: png(0), width: 1920, height: 1080, caption: 'Downtown at night', featured: true },
      { id: 'md_2', url: png(1), width: 1920, height: 1080, caption: null, featured: false },
      { id: 'md_3', url: png(2), width: null, height: null, caption: 'The harbour', featured: false },
    ] satisfies StudioMediaItem[];
  }
  const members = new Map<string, StudioMember[]>();
  const membersOf = (projectId: string) => {
    project(projectId);
    let list = members.get(projectId);
    if (!list) {
      list = [{ userId: 'usr_1', handle: 'mara', displayName: 'Mara Vega', avatarUrl: null, role: 'owner', pending: false }];
      if (projectId === first?.id) {
        list.push(
          { userId: 'usr_7', handle: 'kai', displayName: 'Kai Moreno', avatarUrl: null, role: 'maintainer', pending: false },
          { userId: 'usr_9', handle: 'lena', displayName: null, avatarUrl: null, role: 'uploader', pending: false },
        );
      }
      members.set(projectId, list);
    }
    return list;
  };
  const versionsOf = (p: ProjectRecord) => p.versions as StudioVersion[];
  const findVersion = (versionId: string) => {
    for (const p of deps.projects()) {
      const v = versionsOf(p).find((x) => x.id === versionId);
      if (v) return { project: p, version: v };
    }
    return err('NOT_FOUND', 'Version not found.');
  };

  // Uploads by the id of their package's upload.
  const uploads = new Map<string, MockUpload>();
  const failedOnce = new Set<string>();
  const uploadOf = (uploadId: string) => {
    for (const u of uploads.values()) if (u.files.some((f) => f.uploadId === uploadId)) return u;
    return err('NOT_FOUND', 'Upload not found.');
  };
  const setVersionStatus = (versionId: string, status: string) => {
    const { project: p, version } = findVersion(versionId);
    version.status = status;
    if (p.latestVersion?.id === versionId) p.latestVersion = { ...p.latestVersion, status };
    emit('studio://version-status', { versionId, status: statusOf(version) });
  };
  const report = (u: MockUpload) => emit('studio://upload', combined(u));
  const tick = (u: MockUpload) => {
    u.timer = null;
    for (const f of u.files) {
      if (f.state !== 'uploading') continue;
      // An extra file named "broken…" stops halfway once, as a dropped connection would.
      if (/^broken/i.test(f.filename) && f.sentBytes >= f.totalBytes / 2 && !failedOnce.has(f.uploadId)) {
        failedOnce.add(f.uploadId);
        f.state = 'failed';
        f.error = 'The connection was reset.';
        continue;
      }
      f.sentBytes = Math.min(f.totalBytes, f.sentBytes + Math.ceil(f.totalBytes / 4));
      if (f.sentBytes === f.totalBytes) f.state = f.role === 'primary' ? 'processing' : 'done';
    }
    const state = combined(u).state;
    if (state === 'processing') {
      report(u);
      setVersionStatus(u.versionId, 'processing');
      u.timer = setTimeout(() => {
        u.timer = null;
        for (const f of u.files) if (f.state === 'processing') f.state = 'done';
        report(u);
        setVersionStatus(u.versionId, 'in_review');
      }, deps.uploadStepMs);
      return;
    }
    report(u);
    if (state === 'uploading') u.timer = setTimeout(() => tick(u), deps.uploadStepMs);
  };
  const stop = (u: MockUpload) => {
    if (u.timer) clearTimeout(u.timer);
    u.timer = null;
  };

  const builtVersions = new Map<string, string>();
  const buildDir = `${deps.dataDir}/studio/builds`;
  const listing = folderListing(deps.folderSize);
  let imagePicks = 0;
  let extraPicks = 0;

  return {
    studio_members_list: (a) => {
      requireSignedIn();
      return structuredClone(membersOf(str(a, 'projectId')));
    },
    studio_member_invite: (a) => {
      const role = str(a, 'role');
      if (role === 'owner') err('VALIDATION', 'Invite maintainers or uploaders; transfer the project to change its owner.');
      requireSignedIn();
      const list = membersOf(str(a, 'projectId'));
      const checked = mockHandle(str(a, 'handle'));
      if ('refused' in checked) return err('VALIDATION', checked.refused);
      const { handle } = checked;
      if (list.some((m) => m.handle.toLowerCase() === handle)) err('CONFLICT', `@${handle} is already a member of this project.`);
      const member: StudioMember = { userId: `usr_${newId().slice(0, 6)}`, handle, displayName: null, avatarUrl: null, role: role as StudioMember['role'], pending: true };
      list.push(member);
      return structuredClone(member);
    },
    studio_member_update: (a) => {
      const role = str(a, 'role');
      if (role === 'owner') err('VALIDATION', 'Transfer the project to make someone else the owner.');
      requireSignedIn();
      const member = membersOf(str(a, 'projectId')).find((m) => m.userId === a.userId) ?? err('NOT_FOUND', 'Member not found.');
      if (member.role === 'owner') err('VALIDATION', 'Transfer the project to make someone else the owner.');
      member.role = role as StudioMember['role'];
      return structuredClone(member);
    },
    studio_member_remove: (a) => {
      requireSignedIn();
      const list = membersOf(str(a, 'projectId'));
      const i = list.findIndex((m) => m.userId === a.userId);
      if (i < 0) err('NOT_FOUND', 'Member not found.');
      if (list[i]!.role === 'owner') err('CONFLICT', 'The owner stays on the project; transfer it instead.');
      list.splice(i, 1);
      return null;
    },

    studio_media_read: (a) => {
      const path = str(a, 'path');
      const ext = path.split('.').pop()?.toLowerCase() ?? '';
      if (!['png', 'jpg', 'jpeg', 'gif', 'webp', 'avif'].includes(ext)) err('VALIDATION', 'Pick a PNG, JPEG, GIF, WebP or AVIF image.');
      // The picture is the same striped PNG whatever the file; only the type follows the name.
      const mime = ext === 'avif' ? 'image/avif' : ext === 'jpg' || ext === 'jpeg' ? 'image/jpeg' : `image/${ext}`;
      return `data:${mime};base64,${MOCK_PNGS[3]}`;
    },
    studio_media_add: (a) => {
      requireSignedIn();
      const p = project(a.projectId);
      const path = str(a, 'path');
      const data = typeof a.data === 'string' ? a.data : null;
      if (data === null && /\.avif$/i.test(path)) err('VALIDATION', 'Use a PNG, JPEG, GIF or WebP image.');
      if (data !== null && !/^data:image\/(png|webp|jpeg|gif);base64,/.test(data)) err('VALIDATION', 'Use a PNG, JPEG, GIF or WebP image.');
      const item: StudioMediaItem = { id: `md_${newId().slice(0, 6)}`, url: data ?? png(p.media.length), width: null, height: null, caption: null, featured: false };
      p.media.push(item);
      return structuredClone(item);
    },
    studio_media_remove: (a) => {
      requireSignedIn();
      const p = project(a.projectId);
      p.media = (p.media as StudioMediaItem[]).filter((m) => m.id !== a.mediaId);
      return null;
    },
    studio_media_arrange: (a) => {
      requireSignedIn();
      const p = project(a.projectId);
      const media = p.media as StudioMediaItem[];
      const order = (a.order as string[]) ?? [];
      for (const id of order) if (!media.some((m) => m.id === id)) err('NOT_FOUND', `Image ${id} isn't in this project's gallery.`);
      const featured = typeof a.featured === 'string' ? a.featured : null;
      const placed = order.map((id) => media.find((m) => m.id === id)!);
      const rest = media.filter((m) => !order.includes(m.id));
      p.media = [...placed, ...rest].map((m) => (featured ? { ...m, featured: m.id === featured } : m));
      p.thumbnailUrl = (p.media as StudioMediaItem[]).find((m) => m.featured)?.url ?? null;
      return structuredClone(p.media);
    },

    studio_analytics: (a) => {
      requireSignedIn();
      project(a.projectId);
      const days = Number(a.days);
      if (!Number.isInteger(days) || days < 1 || days > 365) err('VALIDATION', 'Pick a range of 1 to 365 days.');
      const series = Array.from({ length: days }, (_, i) => {
        const downloads = 40 + ((i * 37) % 60) + (i % 7 === 5 ? 50 : 0);
        return { date: day(i - days + 1), downloads, uniqueInstalls: Math.round(downloads * 0.7) };
      });
      const downloads = series.reduce((n, s) => n + s.downloads, 0);
      return {
        from: day(1 - days),
        to: day(0),
        totals: { downloads, uniqueInstalls: series.reduce((n, s) => n + s.uniqueInstalls, 0), followers: 318 },
        series,
        byVersion: [
          { version: '1.0.0', downloads: Math.round(downloads * 0.8) },
          { version: '0.9.0', downloads: downloads - Math.round(downloads * 0.8) },
        ],
        ratingDistribution: [2, 5, 30],
        topCountries: [
          { code: 'US', name: 'United States', downloads: Math.round(downloads * 0.4) },
          { code: 'DE', name: 'Germany', downloads: Math.round(downloads * 0.2) },
          { code: 'BR', name: 'Brazil', downloads: Math.round(downloads * 0.15) },
          { code: 'XX', name: 'Unknown', downloads: Math.round(downloads * 0.05) },
        ],
      };
    },

    studio_folder_scan: (a) => {
      requireSignedIn();
      if (!str(a, 'folder').trim()) err('VALIDATION', 'Pick a file or folder on this PC.');
      return structuredClone(listing);
    },
    studio_validate: (a) => {
      requireSignedIn();
      return mockPackageIssues(listing, (a.mapping as RootMapping[]) ?? [], a.manifest);
    },
    studio_build_package: (a) => {
      requireSignedIn();
      const issues = mockPackageIssues(listing, (a.mapping as RootMapping[]) ?? [], a.manifest);
      if (issues.some((i) => i.severity === 'error')) {
        throw { code: 'VALIDATION', message: 'Fix the errors before building the package.', details: issues };
      }
      const m = a.manifest as Record<string, string>;
      const slug = m.id!.split('/')[1];
      const path = `${buildDir}/${slug}-${m.version}.qorv`;
      builtVersions.set(path, m.version!);
      const mapped = (a.mapping as RootMapping[]).length ? listing.filter((e) => !e.isDir).length : 0;
      return { path, sha256: (newId() + newId()).slice(0, 64), sizeBytes: 9_600_000, filesCount: mapped + 1, issues, version: m.version };
    },
    studio_package_inspect: (a) => {
      const path = str(a, 'path');
      if (!/\.(qorv|zip)$/i.test(path)) err('VALIDATION', 'Pick a .qorv or .zip file.');
      const version = builtVersions.get(path) ?? /-(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)\.(?:qorv|zip)$/i.exec(path)?.[1];
      return { path, sha256: 'a3f1'.repeat(16), sizeBytes: 8_200_000, filesCount: 6, issues: [], ...(version ? { version } : {}) };
    },
    studio_test_install: (a) => {
      requireSignedIn();
      str(a, 'packagePath');
      return deps.startJob('install', 'Installing the package', 2);
    },
    studio_publish: (a) => {
      requireSignedIn();
      const p = project(a.projectId);
      const packagePath = str(a, 'packagePath');
      const extra = (a.extraFiles as string[] | undefined) ?? [];
      if (extra.length > 5) err('VALIDATION', 'A version can have at most 5 extra files.');
      const seen = new Set<string>();
      for (const path of extra) {
        const name = path.split(/[\\/]/).pop()!;
        if (seen.has(name.toLowerCase())) err('VALIDATION', `Two extra files are named ${name}. Rename one of them.`);
        seen.add(name.toLowerCase());
      }
      const version = builtVersions.get(packagePath) ?? /-(\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?)\.(?:qorv|zip)$/i.exec(packagePath)?.[1] ?? null;
      const id = `sv_${newId().slice(0, 6)}`;
      const name = packagePath.split(/[\\/]/).pop()!;
      const files: UploadFileState[] = [
        { uploadId: `up_${newId().slice(0, 8)}`, role: 'primary', filename: name, sentBytes: 0, totalBytes: 9_600_000, state: 'uploading', error: null },
        ...extra
          .map((path) => path.split(/[\\/]/).pop()!)
          .sort()
          .map((filename) => ({ uploadId: `up_${newId().slice(0, 8)}`, role: 'optional', filename, sentBytes: 0, totalBytes: 40_000, state: 'uploading' as UploadPhase, error: null })),
      ];
      const v: StudioVersion = {
        id,
        version,
        channel: String(a.channel),
        status: 'uploading',
        changelog: String(a.changelog ?? ''),
        gameBuilds: String(a.gameBuilds ?? ''),
        sizeBytes: 9_600_000,
        downloads: 0,
        createdAt: new Date(TODAY).toISOString(),
        publishedAt: null,
        yankReason: null,
        files: files.map((f, i) => ({ id: `df_${id}_${i}`, role: f.role, filename: f.filename, sizeBytes: f.totalBytes, scanStatus: 'pending', state: 'uploading' })),
      };
      versionsOf(p).unshift(v);
      if (version) p.latestVersion = { id, version, status: 'uploading' };
      const u: MockUpload = { versionId: id, files, timer: null };
      uploads.set(files[0]!.uploadId, u);
      u.timer = setTimeout(() => tick(u), deps.uploadStepMs);
      return combined(u);
    },
    studio_upload_pause: (a) => {
      const u = uploadOf(str(a, 'uploadId'));
      const state = combined(u).state;
      if (state === 'processing' || state === 'failed' || state === 'done') err('CONFLICT', `upload is ${state[0]!.toUpperCase()}${state.slice(1)}`);
      stop(u);
      for (const f of u.files) if (f.state === 'uploading') f.state = 'paused';
      report(u);
      return null;
    },
    studio_upload_resume: (a) => {
      const u = uploadOf(str(a, 'uploadId'));
      if (combined(u).state === 'done') err('CONFLICT', 'upload already finished');
      for (const f of u.files) {
        if (f.state === 'paused' || f.state === 'failed') {
          f.state = 'uploading';
          f.error = null;
        }
      }
      report(u);
      if (!u.timer) u.timer = setTimeout(() => tick(u), deps.uploadStepMs);
      return null;
    },
    studio_upload_cancel: (a) => {
      const u = uploadOf(str(a, 'uploadId'));
      stop(u);
      for (const f of u.files) {
        if (f.state !== 'done') {
          f.state = 'failed';
          f.error = 'Upload cancelled';
        }
      }
      report(u);
      return null;
    },

    studio_version_status: (a) => {
      requireSignedIn();
      return statusOf(findVersion(str(a, 'versionId')).version);
    },
    studio_version_update: (a) => {
      requireSignedIn();
      const { version } = findVersion(str(a, 'versionId'));
      if (typeof a.changelog === 'string') {
        if ([...a.changelog].length > 20_000) err('VALIDATION', 'The changelog can be at most 20,000 characters.');
        version.changelog = a.changelog;
      }
      if (typeof a.gameBuilds === 'string') {
        if (!/\d/.test(a.gameBuilds) || a.gameBuilds.length > 200) err('VALIDATION', 'Enter game builds like 1.0.120.0, a list (1.0.120.0, 1.0.121.0) or a range (>=1.0.120.0).');
        version.gameBuilds = a.gameBuilds.trim();
      }
      return structuredClone(version);
    },
    studio_version_yank: (a) => {
      requireSignedIn();
      const { version } = findVersion(str(a, 'versionId'));
      const reason = str(a, 'reason').trim();
      if ([...reason].length < 3 || [...reason].length > 500) err('VALIDATION', 'Give a reason between 3 and 500 characters.');
      version.status = 'yanked';
      version.yankReason = reason;
      return null;
    },
    studio_version_file_remove: (a) => {
      requireSignedIn();
      const { version } = findVersion(str(a, 'versionId'));
      const files = version.files;
      if (!files.some((f) => f.id === a.fileId)) err('NOT_FOUND', 'File not found.');
      version.files = files.filter((f) => f.id !== a.fileId);
      return null;
    },

    pick_file: (a) => {
      const ext = Array.isArray(a.extensions) ? (a.extensions as string[]) : [];
      if (ext.includes('qorv')) return '/home/player/Mods/neon-nights-1.1.0.qorv';
      if (ext.includes('avif')) {
        // Picks alternate between an AVIF shot and a PNG one.
        const picks = ['/home/player/Pictures/street.avif', '/home/player/Pictures/harbour.png'];
        return picks[imagePicks++ % picks.length];
      }
      if (ext.includes('pdf')) {
        const picks = ['/home/player/Mods/Readme.md', '/home/player/Mods/README.md', '/home/player/Mods/guide.pdf', '/home/player/Mods/broken-presets.zip'];
        return picks[extraPicks++ % picks.length];
      }
      return deps.fallbackPickFile(a);
    },
  };
}
