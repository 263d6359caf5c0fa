import { createHash } from 'node:crypto';
import { REVOKED_PACKAGE } from './calls';

/** The fake web API's answers for the real backend, by method and request target. */
export interface Route {
  method: string;
  target?: string;
  /** In place of `target`: answers every request target this regular expression matches whole. */
  targetPattern?: string;
  status?: number;
  /** Answers only a request whose body holds this text (routes of one target are tried in order). */
  bodyIncludes?: string;
  /** The answer: JSON ("{base}" inside it becomes the fake's own address), or bytes. */
  json?: unknown;
  base64?: string;
  /** Of a `base64` answer: its first answer sends this many bytes, then holds the rest back until the calls let it go. */
  holdAfter?: number;
}

/** A package file served by the fake, with its size and hash as the web service announces them. */
const served = (base64: string) => {
  const bytes = Buffer.from(base64, 'base64');
  return { base64, size: bytes.length, sha256: createHash('sha256').update(bytes).digest('hex') };
};

// The package of the catalogue mod the shared profile lacks (a .qorv: a zip with its "quorvel.json"),
// which the fake serves where its download ticket leads.
const PACKAGE = {
  size: 692,
  sha256: '0b90fb5f73529d0d06f934a927724d0c48bf4a20cb317aeaa2ffba8f85e18991',
  base64:
    'UEsDBAoAAAAIAIGOk10Bg64C/wAAAN0BAAAMAAAAcXVvcnZlbC5qc29ufVA7T8QwDN7vV0QZEW1BIIabWRgQCCEY0A0m8bVRk7iK00rodP+dPMpbYrGSz9/D9mEjhGQ1oIMnDGzIy604P82o0ekpewjQY7OYbiJrFDYBeSLP2NCCYYDZysL24DDz7wtLPKwscfeDtXxmyIv2sj2rKM/OQXj7Ty72FEQcUETkyG3VwRwHCpx0L+krxKHUb8NckxrFM4WRZWkdU90VaU5J/pl0e/NY7Ubjy8rAjLGZQI0VVxCxp2DwK0kuhmewxbYa9jWyjvBxuwhXxSIhr7OxOhvIkyw61hN7jmDt3wX2gVzmaojQrRYJjpRBR5q33e+NNE7oNXq1zrnbHN8BUEsDBAoAAAAAAIGOk10AAAAAAAAAAAAAAAAFAAAAZGF0YS9QSwMECgAAAAAAgY6TXQAAAAAAAAAAAAAAAAwAAABkYXRhL3NpcmVucy9QSwMECgAAAAgAgY6TXcwo4pgJAAAABwAAABYAAABkYXRhL3NpcmVucy9wb2xpY2UuaW5pK0/MzLE15AIAUEsBAhQACgAAAAgAgY6TXQGDrgL/AAAA3QEAAAwAAAAAAAAAAAAAAAAAAAAAAHF1b3J2ZWwuanNvblBLAQIUAAoAAAAAAIGOk10AAAAAAAAAAAAAAAAFAAAAAAAAAAAAEAAAACkBAABkYXRhL1BLAQIUAAoAAAAAAIGOk10AAAAAAAAAAAAAAAAMAAAAAAAAAAAAEAAAAEwBAABkYXRhL3NpcmVucy9QSwECFAAKAAAACACBjpNdzCjimAkAAAAHAAAAFgAAAAAAAAAAAAAAAAB2AQAAZGF0YS9zaXJlbnMvcG9saWNlLmluaVBLBQYAAAAABAAEAOsAAACzAQAAAAA=',
};

const project = (id: string, status = 'published') => ({
  id,
  ref: { owner: 'ada', slug: 'rain-drops' },
  name: 'Rain Drops',
  summary: 'Rain on the windscreen.',
  status,
  kind: 'asset-pack',
  rating: { count: 2, avg: 4.5 },
  createdAt: '2025-01-02T03:04:05Z',
  updatedAt: '2025-02-03T04:05:06Z',
});

const versions = {
  items: [
    {
      id: 'v2', version: '1.1.0', channel: 'beta', status: 'published', createdAt: '2025-02-03T04:05:06Z', builds: ['1.0.120.0'],
      gameBuilds: '>=1.0', sizeBytes: 10, yankReason: null, files: [{ id: 'f1', role: 'primary', filename: 'rain-drops-1.1.0.qorv' }],
    },
    { id: 'v1', channel: 'release', status: 'draft', createdAt: '2025-01-02T03:04:05Z', gameBuilds: '*' },
  ],
};

// The next version of that mod, which the update check offers: its transfer is caught half-way,
// paused and resumed.
const PACKAGE_350 = served(
  'UEsDBBQAAAAIAIGOk11QK2g7/wAAAN0BAAAMAAAAcXVvcnZlbC5qc29ufVA7T8QwDN7vV0QZEW1BCIabWRgQCCEY0A0m8bVRk7iK00rodP+dPMpbYrGSz9/D9mEjhGQ1oIMnDGzIy604P82o0ekpewjQY7OYbiJrFDYBeSLP2NCCYYDZysL24DDz7wtLPKwscfeDtXxmyIv2sj2rKM/OQXj7Ty72FEQcUETkyG3VwRwHCpx0L+krxKHUb8NckxrFM4WRZWkdU90VaU5J/pl0e/NY7Ubjy8rAjLGZQI0VVxCxp2DwK0kuhmewxbYa9jWyjvBxuwhXxSIhr7OxOhvIkyw61hN7jmDt3wX2gVzmaojQrRYJjpRBR5q33e+NNE7oNXq1zrnbHN8BUEsDBBQAAAAIAIGOk13BFdX5GQAAAMEBAAAWAAAAZGF0YS9zaXJlbnMvcG9saWNlLmluacvJL01JLbI15CrOLErNsy1PzMwZZQ4lJgBQSwECFAMUAAAACACBjpNdUCtoO/8AAADdAQAADAAAAAAAAAAAAAAAgAEAAAAAcXVvcnZlbC5qc29uUEsBAhQDFAAAAAgAgY6TXcEV1fkZAAAAwQEAABYAAAAAAAAAAAAAAIABKQEAAGRhdGEvc2lyZW5zL3BvbGljZS5pbmlQSwUGAAAAAAIAAgB+AAAAdgEAAAAA',
);

// The mod of the profile the calls import, which the library lacks.
const SIREN_PACKAGE = served(
  'UEsDBBQAAAAIAIGOk13RNdBo8AAAAK8BAAAMAAAAcXVvcnZlbC5qc29uZZC7bsMwDEX3fIWgMWjsZOmQuUuHAgFapEORgZUYW7AegUgbKAL/e/VI3aBdCOny8vBxXQkhSfXo4IiRTPByL3YPWTU6PWUHETrcTKYlE9FvLqAGWfIeHGbHa9bFYdGnhSN3zbbZVpVG5yB+LQUkziEK7lEwElNTXTByHyIl10f6CnEt8a7ZU1CDeA9xIFlSc4qnUmqNStRienl+q7jB+LIEECHfja6AsQvR4G8nORkawRZsBXa1ZR3h5xoMjwWRlM/RWJ0Bcp2L5no0TwzW/l/gHIPLXg0M7Q2RZA5ZdEHTvv27kcYLeo1e3eY8reZvUEsDBBQAAAAIAIGOk13MKOKYCQAAAAcAAAAUAAAAZGF0YS9zaXJlbnMvd2FpbC5pbmkrT8zMsTXkAgBQSwECFAMUAAAACACBjpNd0TXQaPAAAACvAQAADAAAAAAAAAAAAAAAgAEAAAAAcXVvcnZlbC5qc29uUEsBAhQDFAAAAAgAgY6TXcwo4pgJAAAABwAAABQAAAAAAAAAAAAAAIABGgEAAGRhdGEvc2lyZW5zL3dhaWwuaW5pUEsFBgAAAAACAAIAfAAAAFUBAAAAAA==',
);

// The script-hook loader a script mod of the library needs (a package of the "loader" kind that
// provides "loader:script-hook" for the game build the fixture's executable names).
const LOADER_PACKAGE = served(
  'UEsDBBQAAAAIAIGOk131RkeGAQEAAAECAAAMAAAAcXVvcnZlbC5qc29ubVC7bsMwDNzzFYLm1rEzdPAXtEOnBF0KD6zF2EL0MCQ5QBH430tRhhO0XQjySN4dedsJIWM/ooUPDFF7J1vRPGVUK0qpF/SURu8v+5I+51zyhAOLeebIDfG6Na4blWyqQ1UXNM7WQvjO6GlEUeiE8aAwiLMPIhGaMKZYlQWYSThEWvikUogbx/+FaRGs5IGFYscERvfoIo++v50K6UU7PqzoFqyHhIMPGu9aMnlvotyohiJZLKy/GRK8MAEhX7M26r4u8uV11Rxqup6RjuLCVFPwV60etYqX9vHBm7B2MYExf59wDt5mFwoS7Fcb7Jutkd12//sfCid0Cl2/Xtrtlh9QSwMEFAAAAAgAgY6TXSr9cWMRAAAADwAAABMAAABkYXRhL1NjcmlwdEhvb2suZGxs841SKE4uyiwoUcjIz8/mAgBQSwECFAMUAAAACACBjpNd9UZHhgEBAAABAgAADAAAAAAAAAAAAAAAgAEAAAAAcXVvcnZlbC5qc29uUEsBAhQDFAAAAAgAgY6TXSr9cWMRAAAADwAAABMAAAAAAAAAAAAAAIABKwEAAGRhdGEvU2NyaXB0SG9vay5kbGxQSwUGAAAAAAIAAgB7AAAAbQEAAAAA',
);
const loaderPlan = {
  plan: [
    {
      ref: 'scripthook/script-hook', name: 'Script Hook', versionId: 'ver_sh_120', version: '1.2.0', reason: 'requested',
      sizeBytes: LOADER_PACKAGE.size, fileId: 'file_sh_120', sha256: LOADER_PACKAGE.sha256, compat: 'compatible', hasCode: true,
    },
  ],
  conflicts: [],
  unsatisfiable: [],
};

// The gallery as it stands once the calls' image (m5) was added.
const media = {
  items: [
    { id: 'm1', url: 'https://cdn.quorvel.example/m1.png', width: 640, height: 360, thumbnail: true },
    { id: 'm3', url: 'https://cdn.quorvel.example/m3.png', caption: 'Night' },
    { id: 'm5', url: 'https://cdn.quorvel.example/m5.gif' },
  ],
};

// The version the calls publish.
const draft = {
  id: 'ver_rd_100', version: '1.0.0', channel: 'release', status: 'draft', createdAt: '2025-02-03T04:05:06Z', builds: ['1.0.120.0'],
  gameBuilds: '1.0.120.0', sizeBytes: 0, yankReason: null, files: [],
};

// The project's members once the calls' invitation went out, with the role it ends up with.
const members = (role: string) => ({
  items: [
    { userId: 'user_1', handle: 'ada', displayName: 'Ada', role: 'owner' },
    { userId: 'user_9', handle: 'vicecruiser', displayName: 'Vice Cruiser', role },
  ],
});

// The analytics page asks for the last `days` days up to the day of its own clock: the route takes
// any two days, so the answer does not depend on the day the calls run (nor on midnight passing
// between the start of the run and the call).
const analytics = {
  from: '2025-02-01',
  to: '2025-03-02',
  totals: { downloads: 30, uniqueInstalls: 20, followers: 4 },
  series: [
    { date: '2025-03-01', downloads: 10, uniqueInstalls: 7 },
    { date: '2025-03-02', downloads: 20, uniqueInstalls: 13 },
  ],
  byVersion: [{ version: '1.1.0', downloads: 30 }],
  ratingDistribution: [0, 0, 1, 0, 1],
  topCountries: [{ code: 'US', name: 'United States', downloads: 30 }],
};

// A resolution answers one catalogue mod the library lacks, or the mod asked for by the install page
// (whose package is not served: its install ends with its error).
const resolved = {
  plan: [
    {
      ref: 'garage-vi/police-response-overhaul', name: 'Police Response Overhaul', versionId: 'ver_pro_340', version: '3.4.0', reason: 'requested',
      sizeBytes: PACKAGE.size, fileId: 'file_pro_340', sha256: PACKAGE.sha256, compat: 'compatible', hasCode: false,
    },
  ],
  conflicts: [],
  unsatisfiable: [],
};

export const ROUTES: Route[] = [
  // The identity provider renews the test account's session (an unsigned token that ends in 2100),
  // and the service knows the account: the session stays online.
  {
    method: 'POST',
    target: '/user_management/authenticate',
    json: {
      user: { id: 'user_1', email: 'ada@example.com', email_verified: true },
      access_token: 'eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0.eyJzdWIiOiJ1c2VyXzEiLCJzaWQiOiJzZXNzaW9uXzEiLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6NDEwMjQ0NDgwMH0.dW5zaWduZWQ',
      refresh_token: 'refresh-token-2',
    },
  },
  {
    method: 'GET',
    target: '/v1/me',
    json: { user: { id: 'user_1', email: 'ada@example.com', emailVerified: true }, profile: { handle: 'ada', displayName: 'Ada', showNsfw: false, roles: ['creator'], trustLevel: 1 } },
  },
  {
    method: 'POST',
    target: '/v1/resolve',
    bodyIncludes: '"starfish-fx/midnight-traffic-overhaul"',
    json: {
      plan: [
        {
          ref: 'starfish-fx/midnight-traffic-overhaul', name: 'Midnight Traffic Overhaul', versionId: 'ver_mto_210', version: '2.1.0', reason: 'requested',
          sizeBytes: 2048, fileId: 'file_mto_210', sha256: '0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0', compat: 'compatible', hasCode: false,
        },
      ],
      // The service knows it to clash with a mod of the library.
      conflicts: [{ a: 'starfish-fx/midnight-traffic-overhaul', b: 'palmetto-mods/ultra-reflections-redux', reason: 'Both replace the wet-road shader.' }],
      // And a mod it needs has no version for the game's build.
      unsatisfiable: [{ ref: 'starfish-fx/night-buses', range: '^2.0.0', reason: 'No published version supports game build 1.0.120.0.' }],
    },
  },
  // The update to 3.5.0 resolves to its own version.
  {
    method: 'POST',
    target: '/v1/resolve',
    bodyIncludes: '"range":"=3.5.0"',
    json: {
      plan: [{ ...resolved.plan[0], versionId: 'ver_pro_350', version: '3.5.0', sizeBytes: PACKAGE_350.size, fileId: 'file_pro_350', sha256: PACKAGE_350.sha256 }],
      conflicts: [],
      unsatisfiable: [],
    },
  },
  // The shared profile's mod, with its download ticket and file.
  {
    method: 'POST',
    target: '/v1/resolve',
    bodyIncludes: '"ref":"garage-vi/siren-pack"',
    json: {
      plan: [
        {
          ref: 'garage-vi/siren-pack', name: 'Siren Pack', versionId: 'ver_sp_100', version: '1.0.0', reason: 'requested',
          sizeBytes: SIREN_PACKAGE.size, fileId: 'file_sp_100', sha256: SIREN_PACKAGE.sha256, compat: 'compatible', hasCode: false,
        },
      ],
      conflicts: [],
      unsatisfiable: [],
    },
  },
  {
    method: 'POST',
    target: '/v1/downloads',
    bodyIncludes: '"ver_sp_100"',
    json: { url: '{base}/files/siren-pack-100.qorv', filename: 'siren-pack-1.0.0.qorv', sha256: SIREN_PACKAGE.sha256, blake3: null, sizeBytes: SIREN_PACKAGE.size, expiresAt: '2100-01-01T00:00:00Z' },
  },
  { method: 'GET', target: '/files/siren-pack-100.qorv', base64: SIREN_PACKAGE.base64 },
  // The loader a script mod needs: the web service names its project, which resolves to its package.
  { method: 'POST', target: '/v1/resolve', bodyIncludes: '"ref":"loader:script-hook"', json: loaderPlan },
  { method: 'POST', target: '/v1/resolve', bodyIncludes: '"ref":"scripthook/script-hook","range"', json: loaderPlan },
  {
    method: 'POST',
    target: '/v1/downloads',
    bodyIncludes: '"ver_sh_120"',
    json: { url: '{base}/files/script-hook-120.qorv', filename: 'script-hook-1.2.0.qorv', sha256: LOADER_PACKAGE.sha256, blake3: null, sizeBytes: LOADER_PACKAGE.size, expiresAt: '2100-01-01T00:00:00Z' },
  },
  { method: 'GET', target: '/files/script-hook-120.qorv', base64: LOADER_PACKAGE.base64 },
  // A profile published with the loader and the script mod in it names their versions.
  {
    method: 'GET',
    target: '/v1/mods/qorvstudio/night-radio/versions',
    json: { items: [{ id: 'ver_nr_100', version: '1.0.0', publishedAt: '2025-02-20T00:00:00Z', changelog: 'First.' }] },
  },
  {
    method: 'GET',
    target: '/v1/mods/scripthook/script-hook/versions',
    json: { items: [{ id: 'ver_sh_120', version: '1.2.0', publishedAt: '2025-02-20T00:00:00Z', changelog: 'For 1.0.120.0.' }] },
  },
  { method: 'POST', target: '/v1/resolve', json: resolved },
  // Its download ticket and file; the newer version the update check offers, whose transfer holds
  // half-way until the calls have paused it.
  {
    method: 'POST',
    target: '/v1/downloads',
    bodyIncludes: '"ver_pro_340"',
    json: { url: '{base}/files/pro-340.qorv', filename: 'police-response-overhaul-3.4.0.qorv', sha256: PACKAGE.sha256, blake3: null, sizeBytes: PACKAGE.size, expiresAt: '2100-01-01T00:00:00Z' },
  },
  { method: 'GET', target: '/files/pro-340.qorv', base64: PACKAGE.base64 },
  {
    method: 'POST',
    target: '/v1/updates/check',
    json: {
      updates: [
        {
          ref: 'garage-vi/police-response-overhaul', from: '3.4.0', to: '3.5.0', versionId: 'ver_pro_350', changelogExcerpt: 'Louder sirens.', compatible: true,
          requiresDeps: [], sizeBytes: PACKAGE_350.size, publishedAt: '2025-03-04T05:06:07Z',
        },
      ],
    },
  },
  {
    method: 'POST',
    target: '/v1/downloads',
    bodyIncludes: '"ver_pro_350"',
    json: { url: '{base}/files/pro-350.qorv', filename: 'police-response-overhaul-3.5.0.qorv', sha256: PACKAGE_350.sha256, blake3: null, sizeBytes: PACKAGE_350.size, expiresAt: '2100-01-01T00:00:00Z' },
  },
  { method: 'GET', target: '/files/pro-350.qorv', base64: PACKAGE_350.base64, holdAfter: 256 },
  // A vote on the build the fixture's executable names, for the catalogue mod's version in use.
  { method: 'POST', target: '/v1/versions/ver_pro_340/compat-reports', json: { build: '1.0.120.0', votesUp: 13, votesDown: 1 } },
  // Ratings, follows, comments and reports of the mod the calls work on.
  { method: 'PUT', target: '/v1/mods/palmetto-mods/ultra-reflections-redux/rating', json: { avg: 4.2, count: 12 } },
  { method: 'POST', target: '/v1/follow', json: {} },
  {
    method: 'POST',
    target: '/v1/mods/palmetto-mods/ultra-reflections-redux/comments',
    status: 201,
    json: { id: 'cm1', bodyHtml: '<p>Looks great at night.</p>', createdAt: '2025-02-03T04:05:06Z' },
  },
  { method: 'PATCH', target: '/v1/comments/cm1', json: { bodyHtml: '<p>Looks great at night and in the rain.</p>', editedAt: '2025-02-03T05:06:07Z' } },
  { method: 'PUT', target: '/v1/comments/cm1/pin', json: {} },
  { method: 'DELETE', target: '/v1/comments/cm1', json: {} },
  { method: 'POST', target: '/v1/reports', status: 201, json: { id: 'rp1' } },
  { method: 'POST', target: '/v1/crash-reports/diagnostics', status: 201, json: { id: 'cr_diag_1' } },
  { method: 'GET', target: '/v1/projects', json: { items: [project('p1'), project('p2', 'draft')], next: null } },
  { method: 'POST', target: '/v1/projects', status: 201, json: project('p1', 'draft') },
  { method: 'GET', target: '/v1/projects/p1', json: project('p1') },
  { method: 'PATCH', target: '/v1/projects/p1', json: project('p1') },
  { method: 'GET', target: '/v1/projects/p1/versions', json: versions },
  { method: 'GET', target: '/v1/projects/p1/media', json: media },
  { method: 'POST', target: '/v1/projects/p1/media', status: 201, json: { id: 'm5', url: 'https://cdn.quorvel.example/m5.gif' } },
  {
    method: 'GET',
    target: '/v1/me/notifications',
    json: {
      items: [{ id: 'n1', type: 'review_outcome', title: 'Version 1.1.0 is live', body: 'Rain Drops 1.1.0 passed review.', href: '/creator', createdAt: '2025-02-03T04:05:06Z' }],
      nextCursor: null,
      unread: 1,
    },
  },
  { method: 'POST', target: '/v1/me/notifications/read', json: { updated: 1 } },
  // The mod the ratings, collections and the published profile pick a version of.
  {
    method: 'GET',
    target: '/v1/mods/palmetto-mods/ultra-reflections-redux/versions',
    json: { items: [{ id: 'ver_urr_170', version: '1.7.0', publishedAt: '2025-02-03T04:05:06Z', changelog: 'Wet roads.' }] },
  },
  { method: 'POST', target: '/v1/collections', status: 201, json: { id: 'c7', slug: 'night-drives' } },
  // A package installed from a file that the catalogue does not know.
  {
    method: 'GET',
    target: '/v1/mods/dock-works/harbour-fog/versions',
    status: 404,
    json: { type: 'about:blank', title: 'Not Found', status: 404, detail: 'Mod `dock-works/harbour-fog` was not found.' },
  },
  // The launcher package in the published profile is a catalogue mod as well.
  {
    method: 'GET',
    target: '/v1/mods/quorvel/vad-iror/versions',
    json: { items: [{ id: 'ver_vad_100', version: '1.0.0', publishedAt: '2025-01-02T03:04:05Z', changelog: 'First.' }] },
  },
  {
    method: 'GET',
    target: '/v1/me/collections',
    json: [{ id: 'c7', name: 'Night drives', visibility: 'private', itemsCount: 1, updatedAt: '2025-02-03T04:05:06Z', description: null }],
  },
  {
    method: 'GET',
    target: '/v1/collections/c7',
    json: {
      id: 'c7',
      name: 'Night drives',
      description: null,
      owner: { handle: 'player', displayName: 'Player', avatarUrl: null, verified: false, kind: 'user' },
      visibility: 'private',
      items: [
        {
          position: 0,
          mod: { ref: { owner: 'garage-vi', slug: 'police-response-overhaul' }, name: 'Police Response Overhaul' },
          versionId: 'ver_pro_340',
          version: '3.4.0',
        },
      ],
      updatedAt: '2025-02-03T04:05:06Z',
    },
  },
  { method: 'POST', target: '/v1/collections/c7/items', json: { added: 1 } },
  { method: 'PATCH', target: '/v1/collections/c7', json: { id: 'c7', name: 'Night drives', description: 'After dark.', visibility: 'unlisted' } },
  { method: 'DELETE', target: '/v1/collections/c7', status: 204, json: null },
  // The studio: gallery, members, analytics, hand-over and removal of the calls' project.
  { method: 'PATCH', target: '/v1/projects/p1/media/m5', json: { id: 'm5', url: 'https://cdn.quorvel.example/m5.gif', position: 0, thumbnail: true } },
  { method: 'DELETE', target: '/v1/projects/p1/media/m5', status: 204, json: null },
  { method: 'GET', target: '/v1/projects/p1/members', json: members('uploader') },
  { method: 'POST', target: '/v1/projects/p1/members', status: 201, json: members('uploader') },
  { method: 'PATCH', target: '/v1/projects/p1/members/user_9', json: members('maintainer') },
  { method: 'DELETE', target: '/v1/projects/p1/members/user_9', status: 204, json: null },
  { method: 'GET', targetPattern: String.raw`/v1/projects/p2/analytics\?from=\d{4}-\d{2}-\d{2}&to=\d{4}-\d{2}-\d{2}`, json: analytics },
  { method: 'POST', target: '/v1/projects/p1/transfer', json: project('p1') },
  { method: 'DELETE', target: '/v1/projects/p1', status: 204, json: null },
  // A version of the calls' project published: made, given its game builds, followed through its
  // review, edited, a file taken off it and yanked.
  { method: 'POST', target: '/v1/projects/p1/versions', status: 201, json: draft },
  { method: 'POST', target: '/v1/versions/ver_rd_100/uploads', status: 201, json: { uploadId: 'up1', partSize: 8_388_608, partCount: 1, receivedParts: [] } },
  { method: 'GET', target: '/v1/versions/ver_rd_100', json: draft },
  { method: 'PATCH', target: '/v1/versions/ver_rd_100', json: draft },
  {
    method: 'GET',
    target: '/v1/versions/ver_rd_100/status',
    json: {
      id: 'ver_rd_100',
      version: '1.0.0',
      status: 'changes_requested',
      steps: [
        { key: 'upload', state: 'done', message: null, at: '2025-02-03T04:05:06Z' },
        { key: 'validate', state: 'done', message: null, at: '2025-02-03T04:06:00Z' },
        { key: 'scan', state: 'done', message: null, at: '2025-02-03T04:07:00Z' },
        { key: 'review', state: 'failed', message: 'Changes requested.', at: '2025-02-04T09:00:00Z' },
      ],
      validation: [{ severity: 'warning', path: '/summary', message: 'The summary repeats the name.' }],
      scan: { verdict: 'clean', engines: [{ engine: 'static', verdict: 'clean', signature: null }] },
      review: { decision: 'changes', note: 'Add a screenshot of the rain at night.', reasonCodes: ['media'] },
    },
  },
  { method: 'DELETE', target: '/v1/versions/ver_rd_100/files/file_unknown', status: 204, json: null },
  { method: 'POST', target: '/v1/versions/ver_rd_100/yank', json: { ...draft, status: 'yanked', yankReason: 'Broken textures.' } },
  // The account: creator terms accepted, the profile completed.
  { method: 'POST', target: '/v1/me/creator', json: { roles: ['creator'] } },
  // The profile's answer is a JSON string, which the program does not read (it reads the account again).
  { method: 'PUT', target: '/v1/me/profile', json: 'ok' },
];

/** The program's newer release, which the probe's update feed offers signed with the run's own key. */
export const APP_RELEASE = {
  version: '1.1.0',
  notes: 'Faster deploys.',
  base64: Buffer.from('#!/bin/sh\necho "Quorvel VI 1.1.0"\n').toString('base64'),
};

/** The web service's revocation list (the probe signs it with the run's own keys): the file of a package the library installed. */
export const REVOCATIONS = [
  { versionId: 'ver_hf_100', fileSha256: served(REVOKED_PACKAGE).sha256, reason: 'Hides malware in its settings file.', severity: 'critical', createdAt: '2026-11-30T00:00:00Z' },
];
