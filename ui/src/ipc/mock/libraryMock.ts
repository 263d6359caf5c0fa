// The mock's library behaviour beyond plain records: mod details, the enable check, a load order
// that moves and locks, install plans and wizard sessions. Pure functions over the mock's state.
import type { LibraryMod } from '../schemas';
import { IpcError } from '../errors';

/** Incompatibilities the mock's mods declare, by reference. */
const DECLARED_INCOMPATIBLE: Record<string, string[]> = {
  'grid/traffic-density': ['keys/realistic-handling'],
};

/** Mods the mock's mods require, by reference: met only while the required mod is enabled. */
const DECLARED_REQUIRED: Record<string, string[]> = {
  'grid/traffic-density': ['vice/vice-city-radio'],
  // Installed from a file ("night-ferry.qorv"); what it needs is in the catalogue, not the library.
  'tinkerer/night-ferry': ['coastline/keys-ferry-routes'],
};

export function modDetail(m: LibraryMod, profiles: { id: string; name: string }[], mods: LibraryMod[] = []) {
  const incompatible = DECLARED_INCOMPATIBLE[m.ref] ?? [];
  const required = (DECLARED_REQUIRED[m.ref] ?? []).map((ref) => {
    const dep = mods.find((x) => x.ref === ref);
    return { ref, name: dep?.name ?? ref, range: '*', relation: 'required', satisfied: dep?.enabled ?? false, installedVersion: dep?.version ?? null };
  });
  return {
    ...m,
    description: `${m.summary}\n\nInstall it, enable it, and deploy.`,
    heroImageUrl: null,
    dependencies: [
      ...(m.hasCode && m.kind !== 'loader'
        ? [{ ref: 'core/asi-loader', name: 'ASI Loader', range: '>=1.0.0', relation: 'required', satisfied: true, installedVersion: '1.2.0' }]
        : []),
      ...required,
      ...incompatible.map((ref) => ({ ref, name: ref, range: '*', relation: 'incompatible', satisfied: false, installedVersion: null })),
    ],
    changelog: [{ version: m.version, date: m.updatedAt, notes: 'Fixes and tuning.' }],
    options:
      m.kind === 'config'
        ? [
            { id: 'preset', type: 'choice', label: 'Preset', description: null, choices: [{ value: 'light', label: 'Light' }, { value: 'heavy', label: 'Heavy' }], value: 'light' },
            { id: 'night', type: 'toggle', label: 'Night traffic', description: null, choices: [], value: true },
          ]
        : [],
    filesCount: 42,
    stagingPath: `/home/player/.local/share/Quorvel/staging/${m.ref}`,
    notes: null,
    profiles: m.enabled ? profiles.slice(0, 1).map(({ id, name }) => ({ id, name })) : [],
  };
}

/**
 * The requirement issues of a deploy preview, as the native side words them: an enabled mod whose
 * required mod is not enabled (installed or not).
 */
export function requirementIssues(mods: LibraryMod[]) {
  const enabled = new Set(mods.filter((m) => m.enabled).map((m) => m.ref));
  return mods
    .filter((m) => m.enabled)
    .flatMap((m) =>
      (DECLARED_REQUIRED[m.ref] ?? [])
        .filter((ref) => !enabled.has(ref))
        .map((ref) => ({ code: 'missingDependency', severity: 'error' as const, message: `${m.ref} ${m.version} needs ${ref}, which is not enabled in this profile.` })),
    );
}

/** The enable check: pairs where either side declares the other incompatible. */
export function enableCheck(mods: LibraryMod[], refs: string[]) {
  const byRef = new Map(mods.map((m) => [m.ref, m]));
  const candidates = [
    ...mods.filter((m) => m.enabled && m.loadOrder > 0).sort((a, b) => a.loadOrder - b.loadOrder),
    ...refs.map((r) => byRef.get(r)).filter((m): m is LibraryMod => !!m && !m.enabled),
  ];
  const declares = (a: string, b: string) => (DECLARED_INCOMPATIBLE[a] ?? []).includes(b);
  const conflicts: { ref: string; with: string; withName: string; reason: string }[] = [];
  for (const ref of refs) {
    const d = byRef.get(ref);
    if (!d) throw new IpcError('NOT_FOUND', `Mod \`${ref}\` was not found.`);
    for (const e of candidates) {
      if (e.ref === d.ref || !(declares(d.ref, e.ref) || declares(e.ref, d.ref))) continue;
      if (conflicts.some((c) => (c.ref === d.ref && c.with === e.ref) || (c.ref === e.ref && c.with === d.ref))) continue;
      conflicts.push({ ref: d.ref, with: e.ref, withName: e.name, reason: `${d.name} doesn't work together with ${e.name}.` });
    }
  }
  return { conflicts };
}

const ordered = (mods: LibraryMod[]) => mods.filter((m) => m.loadOrder > 0).sort((a, b) => a.loadOrder - b.loadOrder);
const renumber = (mods: LibraryMod[], order: LibraryMod[]) => {
  const pos = new Map(order.map((m, i) => [m.ref, i + 1]));
  return mods.map((m) => (pos.has(m.ref) ? { ...m, loadOrder: pos.get(m.ref)! } : m));
};

/** Takes the mod out and puts it back at the position; the entries between shift, locked ones too. */
export function moveEntry(mods: LibraryMod[], locked: Set<string>, ref: string, position: number): LibraryMod[] {
  if (position < 1) throw new IpcError('VALIDATION', 'Positions start at 1.');
  const order = ordered(mods);
  const entry = order.find((m) => m.ref === ref);
  if (!entry) throw new IpcError('NOT_FOUND', `Mod in profile \`${ref}\` was not found.`);
  if (locked.has(ref)) throw new IpcError('CONFLICT', `${ref} is locked in place. Unlock it to move it.`);
  const rest = order.filter((m) => m !== entry);
  rest.splice(Math.min(position - 1, rest.length), 0, entry);
  return renumber(mods, rest);
}

/** Loaders first, the others in their order; locked entries keep their places. */
export function autoSort(mods: LibraryMod[], locked: Set<string>): LibraryMod[] {
  const order = ordered(mods);
  const free = order.filter((m) => !locked.has(m.ref));
  const sorted = [...free.filter((m) => m.kind === 'loader'), ...free.filter((m) => m.kind !== 'loader')];
  const out = order.map((m) => (locked.has(m.ref) ? m : sorted.shift()!));
  return renumber(mods, out);
}

/** The load-order rules the mock knows: a loader must come before the mods that need it. */
export function orderIssues(mods: LibraryMod[]) {
  const order = ordered(mods);
  const loader = order.find((m) => m.kind === 'loader' && m.enabled);
  if (!loader) return [];
  const early = order.filter((m) => m.enabled && m.hasCode && m.kind !== 'loader' && m.loadOrder < loader.loadOrder);
  return early.map((m) => ({
    severity: 'error',
    message: `${m.name} needs ${loader.name} to load before it.`,
    refs: [m.ref, loader.ref],
  }));
}

export interface PlanItemInput {
  ref: string;
  name: string;
  version: string;
  sizeBytes: number;
  hasCode?: boolean;
  reason?: 'requested' | 'dependency' | 'update';
}

export function makePlan(planId: string, items: PlanItemInput[], root: { ref: string; version: string } | null = null) {
  const full = items.map((i, n) => ({
    ref: i.ref,
    name: i.name,
    version: i.version,
    versionId: `ver_${i.ref.replace('/', '_')}`,
    reason: i.reason ?? (n === 0 ? 'requested' : 'dependency'),
    sizeBytes: i.sizeBytes,
    alreadyInstalled: false,
    hasCode: i.hasCode ?? false,
    compat: 'compatible',
    scanStatus: 'clean',
    verifiedCreator: true,
  }));
  return {
    planId,
    root: root ? { ...root, versionId: `ver_${root.ref.replace('/', '_')}` } : null,
    items: full,
    totalBytes: full.reduce((s, i) => s + i.sizeBytes, 0),
    compat: 'compatible',
    requiresCodeConsent: full.some((i) => i.hasCode),
    conflicts: [],
    issues: [],
  };
}

/** A plain archive's wizard session: two folders that each hold a car.ytd. */
export function wizardSession(path: string) {
  const fileName = path.split('/').pop() ?? '';
  return {
    wizardId: '0f3c2a9e8b7d4c1a9e0b1c2d3e4f5a6b',
    fileName,
    tree: [
      { path: 'Paint', isDir: true, size: 0 },
      { path: 'Paint/car.ytd', isDir: false, size: 310_000 },
      { path: 'Textures', isDir: true, size: 0 },
      { path: 'Textures/car.ytd', isDir: false, size: 2_400_000 },
      { path: 'readme.txt', isDir: false, size: 1200 },
    ],
    // An archive named "unsorted" gets no proposal: the heuristics know none of its files.
    proposed: /unsorted/iu.test(fileName) ? [] : [{ from: 'Textures', to: 'mods:/' }],
    roots: ['game', 'mods', 'documents'],
  };
}

