import dataset from '../ipc/mock/fixtures/demo-mods.json';

// The catalogue of the demo and of the mock adapter: answers made from the demo data set, in the
// forms the pages read from the web service. Nothing here touches the network.

interface DemoMod {
  ref: string;
  name: string;
  summary: string;
  description: string;
  kind: string;
  categories: string[];
  tags: string[];
  version: string;
  latestVersion?: string;
  sizeBytes: number;
  art: string;
  downloads: number;
  rating: number;
  ratings: number;
  hasCode?: boolean;
  compat: string;
  updatedAt: string;
  featured?: boolean;
  nsfw?: boolean;
}
interface DemoCreator {
  handle: string;
  displayName: string;
  verified?: boolean;
  bio?: string;
}

const data = dataset as unknown as {
  gameBuild: string;
  creators: DemoCreator[];
  mods: DemoMod[];
  dependencies: Record<string, { ref: string; range: string; relation: string }[]>;
  changelog: Record<string, { version: string; date: string; notes: string }[]>;
  platformStats: { downloads: number; activeUsers: number; mods: number };
};

export const DEMO_PAGE_SIZE = 12;

/** The category ids of the data set and their names. */
export const CATEGORY_NAMES: Record<string, string> = {
  visuals: 'Visuals',
  environment: 'Environment',
  vehicles: 'Vehicles',
  gameplay: 'Gameplay',
  world: 'World',
  ui: 'Interface',
  audio: 'Audio',
  scripts: 'Scripts',
  tools: 'Tools',
  characters: 'Characters',
  weapons: 'Weapons',
};

const owner = (ref: string) => ref.split('/')[0] ?? '';
const creator = (handle: string) => data.creators.find((c) => c.handle === handle);
const versionId = (ref: string, version: string) => `ver_${ref.replace(/[^a-z0-9]/g, '')}_${version.replace(/\./g, '')}`;

function author(handle: string) {
  const c = creator(handle);
  return { handle, displayName: c?.displayName ?? handle, avatarUrl: null, verified: c?.verified ?? false };
}

function card(m: DemoMod) {
  const latest = m.latestVersion ?? m.version;
  return {
    ref: m.ref,
    name: m.name,
    summary: m.summary,
    kind: m.kind,
    categories: m.categories,
    thumbnail: { url: `art:${m.art}` },
    author: author(owner(m.ref)),
    downloads: m.downloads,
    rating: m.rating,
    ratings: m.ratings,
    nsfw: m.nsfw ?? false,
    latestVersion: { id: versionId(m.ref, latest), version: latest },
    updatedAt: m.updatedAt,
  };
}

/**
 * The game builds a version declares. The data set's compatibility is that of the mod's own
 * version: one that waits for an update, is not tested, or does not work with the data set's game
 * build does not list it. A newer version on offer is the update it waits for, and lists it.
 */
function buildsOf(m: DemoMod, version: string) {
  const declares = m.compat === 'compatible' || (m.latestVersion !== undefined && version === m.latestVersion && version !== m.version);
  return declares ? [{ version: data.gameBuild, source: 'declared', votesUp: 12, votesDown: 0 }] : [];
}

function versions(m: DemoMod) {
  const log = data.changelog[m.ref];
  const list = log ?? [{ version: m.latestVersion ?? m.version, date: m.updatedAt.slice(0, 10), notes: 'Maintenance release.' }];
  if (!log && m.latestVersion) list.push({ version: m.version, date: m.updatedAt.slice(0, 10), notes: 'Previous release.' });
  return list.map((v) => ({
    id: versionId(m.ref, v.version),
    version: v.version,
    publishedAt: `${v.date}T09:00:00Z`,
    changelog: v.notes,
    builds: buildsOf(m, v.version),
  }));
}

function detail(m: DemoMod) {
  const escape = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  return {
    ...card(m),
    descriptionHtml: `<p>${escape(m.description)}</p><p>Tags: ${m.tags.map(escape).join(', ')}.</p>`,
    media: [{ kind: 'image', url: `art:${m.art}` }],
    builds: buildsOf(m, m.latestVersion ?? m.version).map(({ version, source }) => ({ version, source })),
    hasCode: m.hasCode ?? false,
    sizeBytes: m.sizeBytes,
    optionalFiles: [],
  };
}

const SORTS: Record<string, (a: DemoMod, b: DemoMod) => number> = {
  popular: (a, b) => b.downloads - a.downloads,
  rating: (a, b) => b.rating - a.rating || b.ratings - a.ratings,
  new: (a, b) => b.updatedAt.localeCompare(a.updatedAt),
  updated: (a, b) => b.updatedAt.localeCompare(a.updatedAt),
  name: (a, b) => a.name.localeCompare(b.name),
};

function paged(mods: DemoMod[], query: URLSearchParams) {
  const sort = SORTS[query.get('sort') ?? 'popular'] ?? SORTS.popular!;
  const page = Math.max(1, Number.parseInt(query.get('page') ?? '1', 10) || 1);
  const sorted = [...mods].sort(sort);
  return {
    items: sorted.slice((page - 1) * DEMO_PAGE_SIZE, page * DEMO_PAGE_SIZE).map(card),
    page,
    pageSize: DEMO_PAGE_SIZE,
    total: sorted.length,
  };
}

function matches(m: DemoMod, q: string): boolean {
  const needle = q.toLocaleLowerCase();
  const hay = [m.name, m.summary, m.ref, ...m.tags, ...m.categories, creator(owner(m.ref))?.displayName ?? ''];
  return hay.some((h) => h.toLocaleLowerCase().includes(needle));
}

const DEMO_COLLECTIONS = [
  {
    id: 'col_1',
    name: 'Vice City Nights',
    description: 'Lighting, skies and a neon HUD for night drives along the coast.',
    // Not the demo creator's: the demo's own collections start empty, so the catalogue shows no
    // collection of theirs that "My collections" lacks.
    owner: author('skyworks'),
    visibility: 'public',
    refs: ['qorvstudio/enhanced-vice-city-lighting', 'skyworks/real-sky-hd', 'neonpixel/neon-nights-hud', 'qorvstudio/ocean-drive-reshade'],
    updatedAt: '2025-03-08T10:00:00Z',
  },
  {
    id: 'col_2',
    name: 'Everyday Essentials',
    description: 'Quality-of-life changes that keep the base game feel.',
    owner: author('qol-labs'),
    visibility: 'public',
    refs: ['quorvel/quorvel-core', 'qol-labs/gameplay-enhancements', 'qol-labs/realistic-traffic'],
    updatedAt: '2025-02-20T09:00:00Z',
  },
];

function collection(c: (typeof DEMO_COLLECTIONS)[number]) {
  return {
    id: c.id,
    name: c.name,
    description: c.description,
    owner: c.owner,
    visibility: c.visibility,
    url: `https://quorvel.example/collections/${c.id}`,
    items: c.refs.flatMap((ref) => {
      const m = data.mods.find((x) => x.ref === ref);
      return m ? [{ mod: card(m), version: m.version, versionId: versionId(ref, m.version) }] : [];
    }).map((item, position) => ({ position, ...item })),
    updatedAt: c.updatedAt,
  };
}

const DEMO_COMMENTS = [
  { id: 'cm_1', author: author('skyworks'), body: 'Pairs really well with Real Sky HD at sunset.', createdAt: '2025-03-07T18:20:00Z', pinned: true },
  { id: 'cm_2', author: author('coastline'), body: 'Any chance of a lighter preset for older cards?', createdAt: '2025-03-07T20:02:00Z' },
  { id: 'cm_3', parentId: 'cm_2', author: author('qorvstudio'), body: 'Yes, a Performance preset is coming in the next update.', createdAt: '2025-03-08T08:45:00Z' },
  { id: 'cm_4', author: author('qorvstudio'), body: 'The night presets now follow the new fog settings: try them after dark on Ocean Drive.', createdAt: '2025-03-08T09:30:00Z' },
  // The reply the demo's "vicecruiser replied to your comment" notification links to.
  { id: 'demo-1', parentId: 'cm_4', author: author('vicecruiser'), body: 'Same here — the night presets look great with the new fog settings.', createdAt: '2025-03-08T10:05:00Z' },
];

type Answer = { status: number; body: unknown };
const json = (status: number, body: unknown): Answer => ({ status, body });
const notFound = (what: string) => json(404, { title: 'Not Found', status: 404, detail: `${what} was not found.`, code: 'not_found' });

/** Marks the mods named in `refs` as 18+ wherever an answer lists them (for trying the mature-content rules). */
function markMature(value: unknown, refs: ReadonlySet<string>): void {
  if (Array.isArray(value)) {
    for (const v of value) markMature(v, refs);
    return;
  }
  if (!value || typeof value !== 'object') return;
  const rec = value as Record<string, unknown>;
  if (typeof rec.ref === 'string' && refs.has(rec.ref) && 'name' in rec) rec.nsfw = true;
  for (const v of Object.values(rec)) markMature(v, refs);
}

/**
 * Counts the player's own ratings (stars by mod) into every record of those mods that carries a
 * rating: one rating more, the average with it, and the player's stars on the mod's own record.
 */
function countOwnRatings(value: unknown, ratings: ReadonlyMap<string, number>): void {
  if (Array.isArray(value)) {
    for (const v of value) countOwnRatings(v, ratings);
    return;
  }
  if (!value || typeof value !== 'object') return;
  const rec = value as Record<string, unknown>;
  const stars = typeof rec.ref === 'string' ? ratings.get(rec.ref) : undefined;
  if (stars !== undefined && typeof rec.rating === 'number' && typeof rec.ratings === 'number') {
    rec.rating = (rec.rating * rec.ratings + stars) / (rec.ratings + 1);
    rec.ratings += 1;
    if ('descriptionHtml' in rec) rec.myRating = stars;
  }
  for (const v of Object.values(rec)) countOwnRatings(v, ratings);
}

/**
 * Answers one catalogue path (with its query) from the demo data set; `mature` names mods to mark
 * 18+, `ratings` the player's own ratings by mod.
 */
export function demoAnswer(path: string, mature?: ReadonlySet<string>, ratings?: ReadonlyMap<string, number>): Response {
  const { status, body } = demoAnswerOf(path);
  if (mature?.size) markMature(body, mature);
  if (ratings?.size) countOwnRatings(body, ratings);
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

function demoAnswerOf(path: string): Answer {
  const url = new URL(path, 'http://demo.invalid');
  const parts = url.pathname.split('/').filter(Boolean).map(decodeURIComponent);
  const q = url.searchParams;
  const [v1, area, a, b, sub] = parts;
  if (v1 !== 'v1') return notFound(path);
  switch (area) {
    case 'discover': {
      const shelf = (id: string, title: string, mods: DemoMod[]) => ({ id, title, items: mods.slice(0, 8).map(card) });
      return json(200, {
        shelves: [
          shelf('featured', 'Featured', data.mods.filter((m) => m.featured)),
          shelf('popular', 'Popular', [...data.mods].sort(SORTS.popular)),
          shelf('new', 'New and updated', [...data.mods].sort(SORTS.new)),
          shelf('top-rated', 'Top rated', [...data.mods].sort(SORTS.rating)),
        ],
      });
    }
    case 'stats':
      return json(200, data.platformStats);
    case 'categories': {
      const counts = new Map<string, number>();
      for (const m of data.mods) for (const c of m.categories) counts.set(c, (counts.get(c) ?? 0) + 1);
      return json(200, { items: [...counts].map(([id, count]) => ({ id, name: CATEGORY_NAMES[id] ?? id, count })) });
    }
    case 'search': {
      const text = (q.get('q') ?? '').trim();
      const category = q.get('category');
      let mods = text ? data.mods.filter((m) => matches(m, text)) : data.mods;
      if (category) mods = mods.filter((m) => m.categories.includes(category));
      return json(200, paged(mods, q));
    }
    case 'mods': {
      if (!a) {
        const category = q.get('category');
        return json(200, paged(category ? data.mods.filter((m) => m.categories.includes(category)) : data.mods, q));
      }
      const m = data.mods.find((x) => x.ref === `${a}/${b ?? ''}`);
      if (!m) return notFound(`Mod \`${a}/${b ?? ''}\``);
      if (sub === 'versions') return json(200, { items: versions(m) });
      if (sub === 'comments') return json(200, { items: m.ref === data.mods[0]!.ref ? DEMO_COMMENTS : [], nextPage: null });
      if (sub) return notFound(path);
      return json(200, detail(m));
    }
    case 'versions': {
      for (const m of data.mods) {
        const v = versions(m).find((x) => x.id === a);
        if (v && !b) return json(200, { ...v, dependencies: data.dependencies[m.ref] ?? [], files: [] });
      }
      return notFound(`Version \`${a ?? ''}\``);
    }
    case 'users': {
      const c = a ? creator(a) : undefined;
      if (!c) return notFound(`User \`${a ?? ''}\``);
      return json(200, {
        ...author(c.handle),
        bio: c.bio ?? null,
        mods: data.mods.filter((m) => owner(m.ref) === c.handle).map(card),
        collections: DEMO_COLLECTIONS.filter((x) => x.owner.handle === c.handle).map((x) => ({ id: x.id, name: x.name, itemsCount: x.refs.length })),
      });
    }
    case 'collections': {
      const c = DEMO_COLLECTIONS.find((x) => x.id === a);
      return c ? json(200, collection(c)) : notFound(`Collection \`${a ?? ''}\``);
    }
    default:
      return notFound(path);
  }
}

/** The demo's collections as the signed-in demo user's own (for the mock's collections_mine). */
export function demoCollection(id: string) {
  const c = DEMO_COLLECTIONS.find((x) => x.id === id);
  return c ? collection(c) : null;
}

/** Bundled pictures of the demo data set, named by "art:NAME". */
export const ART_NAMES = new Set(data.mods.map((m) => m.art));
