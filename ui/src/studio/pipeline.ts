// Records of a project's versions, uploads, members, gallery and analytics as the studio pages
// receive them, and the page's own rules over them (pure functions, tested on their own).

export const VERSION_STATES = ['draft', 'uploading', 'processing', 'in_review', 'changes_requested', 'published', 'rejected', 'yanked'] as const;
export type VersionState = (typeof VERSION_STATES)[number];

export const RELEASE_CHANNELS = ['release', 'beta', 'alpha'] as const;
export type ReleaseChannel = (typeof RELEASE_CHANNELS)[number];

export const MEMBER_ROLES = ['owner', 'maintainer', 'uploader'] as const;
export type MemberRole = (typeof MEMBER_ROLES)[number];

export interface DraftFile {
  id: string;
  role: string;
  filename: string;
  sizeBytes: number;
  scanStatus: string;
  state: string;
}

export interface StudioVersion {
  id: string;
  version: string | null;
  channel: string;
  status: string;
  changelog: string;
  gameBuilds: string;
  sizeBytes: number;
  downloads: number;
  createdAt: string;
  publishedAt: string | null;
  yankReason: string | null;
  files: DraftFile[];
}

export interface VersionStep {
  key: string;
  state: string;
  message: string | null;
  at: string | null;
}
export interface VersionStatus {
  id: string;
  version: string | null;
  status: string;
  steps: VersionStep[];
  validation: { severity: string; path: string; message: string }[];
  scan: { verdict: string; engines: { engine: string; verdict: string; signature: string | null }[] } | null;
  review: { decision: string | null; note: string | null; reasonCodes: string[] } | null;
}

export type UploadPhase = 'uploading' | 'paused' | 'completing' | 'processing' | 'failed' | 'done';
export interface UploadFileState {
  uploadId: string;
  role: string;
  filename: string;
  sentBytes: number;
  totalBytes: number;
  state: UploadPhase;
  error: string | null;
}
export interface UploadState {
  uploadId: string;
  versionId: string;
  sentBytes: number;
  totalBytes: number;
  state: UploadPhase;
  error: string | null;
  files?: UploadFileState[];
}

export interface PackageIssue {
  severity: 'error' | 'warning';
  path: string;
  message: string;
  code?: string;
}
export interface PackageBuild {
  path: string;
  sha256: string;
  sizeBytes: number;
  filesCount: number;
  issues: PackageIssue[];
  version?: string;
}
export interface FolderEntry {
  path: string;
  isDir: boolean;
  size: number;
}
export interface RootMapping {
  from: string;
  to: string;
}

/**
 * A folder listing in the order of its tree: every folder directly followed by what it holds. The
 * listing comes sorted by the whole path, where "a-b" stands between "a" and "a/b" ("-" sorts
 * before "/"), which drawn as a tree would show a/b inside a-b. Names compare by their characters.
 */
export function treeOrder(listing: readonly FolderEntry[]): FolderEntry[] {
  const parts = new Map(listing.map((e) => [e, e.path.split('/')]));
  return [...listing].sort((a, b) => {
    const pa = parts.get(a)!;
    const pb = parts.get(b)!;
    for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
      if (pa[i] !== pb[i]) return pa[i]! < pb[i]! ? -1 : 1;
    }
    return pa.length - pb.length;
  });
}

export interface StudioMember {
  userId: string;
  handle: string;
  displayName: string | null;
  avatarUrl: string | null;
  role: MemberRole;
  pending: boolean;
}

export interface StudioMediaItem {
  id: string;
  url: string;
  width: number | null;
  height: number | null;
  caption: string | null;
  featured: boolean;
}

export interface StudioAnalytics {
  from: string;
  to: string;
  totals: { downloads: number; uniqueInstalls: number; followers: number };
  series: { date: string; downloads: number; uniqueInstalls: number }[];
  byVersion: { version: string; downloads: number }[];
  /** Left out when the service counted no ratings. */
  ratingDistribution?: number[];
  /** Left out when the service has no countries to show. */
  topCountries?: { code: string; name: string; downloads: number }[];
}

/** Issues as the page lists them: errors first, each group in the order it came. */
export function sortIssues<T extends { severity: string }>(issues: readonly T[]): T[] {
  return [...issues.filter((i) => i.severity === 'error'), ...issues.filter((i) => i.severity !== 'error')];
}

const SEMVER = /^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(?:-((?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*)(?:\.(?:0|[1-9]\d*|\d*[a-zA-Z-][0-9a-zA-Z-]*))*))?(?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?$/;

/** A semantic version's parts, or null for a text that is not one. */
export function parseSemver(text: string): { core: [number, number, number]; pre: string[] } | null {
  const m = SEMVER.exec(text.trim());
  if (!m) return null;
  return { core: [Number(m[1]), Number(m[2]), Number(m[3])], pre: m[4] ? m[4].split('.') : [] };
}

/** Precedence of two semantic versions (build parts ignored); null when either is not one. */
export function compareSemver(a: string, b: string): number | null {
  const x = parseSemver(a);
  const y = parseSemver(b);
  if (!x || !y) return null;
  for (let i = 0; i < 3; i++) if (x.core[i] !== y.core[i]) return x.core[i]! < y.core[i]! ? -1 : 1;
  if (!x.pre.length || !y.pre.length) return x.pre.length === y.pre.length ? 0 : x.pre.length ? -1 : 1;
  for (let i = 0; i < Math.max(x.pre.length, y.pre.length); i++) {
    const p = x.pre[i];
    const q = y.pre[i];
    if (p === undefined) return -1;
    if (q === undefined) return 1;
    if (p === q) continue;
    const pn = /^\d+$/.test(p);
    const qn = /^\d+$/.test(q);
    if (pn && qn) return Number(p) < Number(q) ? -1 : 1;
    if (pn !== qn) return pn ? -1 : 1;
    return p < q ? -1 : 1;
  }
  return 0;
}

/** The channels a package version may go out on: "release" only without a pre-release part. */
export function channelsFor(version: string | undefined): ReleaseChannel[] {
  return version && version.includes('-') ? ['beta', 'alpha'] : [...RELEASE_CHANNELS];
}

export const EXTRA_FILE_EXTENSIONS = ['zip', 'pdf', 'txt', 'md', 'ini', 'json', 'png', 'jpg', 'jpeg'] as const;
export const MAX_EXTRA_FILES = 5;

/** The name of a file from its path, whichever separator the system uses. */
export const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

export type PublishProblem =
  | { kind: 'changelog' }
  | { kind: 'gameBuilds' }
  | { kind: 'tooManyFiles' }
  | { kind: 'duplicateFile'; name: string }
  | { kind: 'fileType'; name: string }
  | { kind: 'notNewer'; latest: string }
  | { kind: 'channel' };

export interface PublishForm {
  /** The package's version, when its manifest has one. */
  version?: string;
  /** The project's latest version, when it has one. */
  latest?: string | null;
  channel: ReleaseChannel;
  changelog: string;
  gameBuilds: string;
  extraFiles: string[];
}

/** What stops the publish dialog from sending; the native side checks everything again. */
export function publishProblems(f: PublishForm): PublishProblem[] {
  const out: PublishProblem[] = [];
  if (!channelsFor(f.version).includes(f.channel)) out.push({ kind: 'channel' });
  if ([...f.changelog.trim()].length < 3) out.push({ kind: 'changelog' });
  if (!f.gameBuilds.trim()) out.push({ kind: 'gameBuilds' });
  if (f.extraFiles.length > MAX_EXTRA_FILES) out.push({ kind: 'tooManyFiles' });
  const seen = new Set<string>();
  for (const path of f.extraFiles) {
    const name = fileName(path);
    const ext = name.includes('.') ? name.split('.').pop()!.toLowerCase() : '';
    if (!(EXTRA_FILE_EXTENSIONS as readonly string[]).includes(ext)) out.push({ kind: 'fileType', name });
    const key = name.toLowerCase();
    if (seen.has(key)) out.push({ kind: 'duplicateFile', name });
    seen.add(key);
  }
  if (f.version && f.latest) {
    const order = compareSemver(f.version, f.latest);
    if (order !== null && order <= 0) out.push({ kind: 'notNewer', latest: f.latest });
  }
  return out;
}

/** The arguments of the publish call, texts trimmed and extra files only when there are some. */
export function publishArgs(projectId: string, packagePath: string, f: PublishForm) {
  return {
    projectId,
    packagePath,
    changelog: f.changelog.trim(),
    channel: f.channel,
    gameBuilds: f.gameBuilds.trim(),
    ...(f.extraFiles.length ? { extraFiles: f.extraFiles } : {}),
  };
}

/** Which upload controls the page offers in a state. */
export function uploadActions(state: UploadPhase) {
  return {
    pause: state === 'uploading',
    resume: state === 'paused' || state === 'failed',
    cancel: state === 'uploading' || state === 'paused' || state === 'failed',
  };
}

/** The bar's fill from 0 to 1, or null while the service finishes or processes the upload. */
export function uploadFill(u: { state: UploadPhase; sentBytes: number; totalBytes: number }): number | null {
  if (u.state === 'completing' || u.state === 'processing') return null;
  if (u.state === 'done') return 1;
  return u.totalBytes > 0 ? Math.min(1, u.sentBytes / u.totalBytes) : 0;
}

/** A file of a version may be removed while the version is still open and no upload of it runs. */
export function fileRemovable(version: StudioVersion, file: DraftFile, uploading: boolean): boolean {
  return (
    !uploading &&
    file.role === 'optional' &&
    (file.state === 'uploading' || file.state === 'uploaded') &&
    ['draft', 'uploading', 'changes_requested'].includes(version.status)
  );
}

/** Five rating bars, five stars first; a missing entry counts 0. */
export function ratingBars(distribution: readonly number[] | undefined): { stars: number; count: number }[] {
  return [5, 4, 3, 2, 1].map((stars) => ({ stars, count: distribution?.[stars - 1] ?? 0 }));
}

/** A country's name in the UI's language: the code's own name, else the service's, "XX" the unknown one. */
export function countryName(code: string, serviceName: string, named: (code: string) => string, unknown: string): string {
  if (code === 'XX') return unknown;
  const local = named(code);
  return local && local !== code ? local : serviceName || code;
}

/** The gallery in a new order: one image moved by `by` places, kept inside the list. */
export function moveItem<T>(items: readonly T[], from: number, to: number): T[] {
  const out = [...items];
  if (from < 0 || from >= out.length) return out;
  const target = Math.max(0, Math.min(out.length - 1, to));
  const [item] = out.splice(from, 1);
  out.splice(target, 0, item!);
  return out;
}

/** The most images the gallery shows and accepts. */
export const GALLERY_LIMIT = 12;
export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'avif'] as const;
export const isImagePath = (path: string) => (IMAGE_EXTENSIONS as readonly string[]).includes(fileName(path).split('.').pop()?.toLowerCase() ?? '');

/** The five target roots a folder or file of the creator's folder can go to. */
export const TARGET_ROOTS = ['game', 'mods', 'scripts', 'plugins', 'documents'] as const;
