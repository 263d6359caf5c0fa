import { describe, expect, it } from 'vitest';
import {
  channelsFor,
  compareSemver,
  countryName,
  fileRemovable,
  moveItem,
  publishArgs,
  publishProblems,
  ratingBars,
  sortIssues,
  treeOrder,
  uploadActions,
  uploadFill,
  type PublishForm,
  type StudioVersion,
} from '../../src/studio/pipeline';
import { mockPackageIssues } from '../../src/ipc/mock/studioMock';
import { studioAnalyticsSchema, studioVersionSchema } from '../../src/ipc/schemas';

const form = (over: Partial<PublishForm> = {}): PublishForm => ({
  version: '1.1.0',
  latest: '1.0.0',
  channel: 'release',
  changelog: 'New lights.',
  gameBuilds: '>=1.0.120',
  extraFiles: [],
  ...over,
});

describe('publish rules', () => {
  it.each([
    ['1.0.0', ['release', 'beta', 'alpha']],
    ['1.2.0-beta.1', ['beta', 'alpha']],
    [undefined, ['release', 'beta', 'alpha']],
  ])('a package version %s goes out on %j', (version, channels) => {
    expect(channelsFor(version)).toEqual(channels);
  });

  it.each<[string, Partial<PublishForm>, string[]]>([
    ['a complete form', {}, []],
    ['a changelog of 2 characters after trimming', { changelog: '  ok  ' }, ['changelog']],
    ['blank game builds', { gameBuilds: '   ' }, ['gameBuilds']],
    ['release for a pre-release version', { version: '1.1.0-rc.1' }, ['channel']],
    ['a version equal to the latest', { version: '1.0.0' }, ['notNewer']],
    ['a pre-release of the latest version', { version: '1.0.0-rc.1', channel: 'beta' }, ['notNewer']],
    ['names equal ignoring case', { extraFiles: ['/a/Readme.md', '/b/README.md'] }, ['duplicateFile']],
    ['six extra files', { extraFiles: ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt', 'f.txt'] }, ['tooManyFiles']],
    ['an extra file of another type', { extraFiles: ['/a/tool.exe'] }, ['fileType']],
    ['no latest version', { latest: null, version: '0.0.1' }, []],
  ])('%s', (_name, over, kinds) => {
    expect(publishProblems(form(over)).map((p) => p.kind)).toEqual(kinds);
  });

  it('names the second of two files that differ only in case', () => {
    expect(publishProblems(form({ extraFiles: ['/a/Readme.md', '/b/README.md'] }))).toEqual([{ kind: 'duplicateFile', name: 'README.md' }]);
  });

  it('sends trimmed texts and extra files only when there are some', () => {
    expect(publishArgs('sp_1', '/p.qorv', form({ changelog: '  Fixes.  ', gameBuilds: ' 1.0.120 ' }))).toEqual({
      projectId: 'sp_1',
      packagePath: '/p.qorv',
      changelog: 'Fixes.',
      channel: 'release',
      gameBuilds: '1.0.120',
    });
    expect(publishArgs('sp_1', '/p.qorv', form({ extraFiles: ['/x.md'] })).extraFiles).toEqual(['/x.md']);
  });

  it.each([
    ['1.0.0', '1.0.0', 0],
    ['1.0.1', '1.0.0', 1],
    ['1.0.0-alpha', '1.0.0', -1],
    ['1.0.0-alpha.1', '1.0.0-alpha.beta', -1],
    ['1.0.0-beta.11', '1.0.0-beta.2', 1],
    ['1.0.0+build.5', '1.0.0', 0],
    ['1.0', '1.0.0', null],
  ])('semantic order of %s and %s is %s', (a, b, order) => {
    expect(compareSemver(a, b)).toBe(order);
  });
});

describe('uploads and versions', () => {
  it.each([
    ['uploading', { pause: true, resume: false, cancel: true }],
    ['paused', { pause: false, resume: true, cancel: true }],
    ['failed', { pause: false, resume: true, cancel: true }],
    ['processing', { pause: false, resume: false, cancel: false }],
    ['done', { pause: false, resume: false, cancel: false }],
  ] as const)('an upload %s offers %j', (state, actions) => {
    expect(uploadActions(state)).toEqual(actions);
  });

  it('the bar has no fill level while the service finishes or processes', () => {
    expect(uploadFill({ state: 'uploading', sentBytes: 25, totalBytes: 100 })).toBe(0.25);
    expect(uploadFill({ state: 'completing', sentBytes: 100, totalBytes: 100 })).toBeNull();
    expect(uploadFill({ state: 'processing', sentBytes: 100, totalBytes: 100 })).toBeNull();
    expect(uploadFill({ state: 'paused', sentBytes: 0, totalBytes: 0 })).toBe(0);
  });

  it('offers file removal only for extra files of an open version with no upload running', () => {
    const v = { status: 'draft' } as StudioVersion;
    const extra = { id: 'f', role: 'optional', filename: 'a.txt', sizeBytes: 1, scanStatus: '', state: 'uploaded' };
    expect(fileRemovable(v, extra, false)).toBe(true);
    expect(fileRemovable(v, extra, true)).toBe(false);
    expect(fileRemovable(v, { ...extra, role: 'primary' }, false)).toBe(false);
    expect(fileRemovable(v, { ...extra, state: 'published' }, false)).toBe(false);
    expect(fileRemovable({ ...v, status: 'published' }, extra, false)).toBe(false);
  });

  it('lists issues errors first, each group in its order', () => {
    const issues = [
      { severity: 'warning', path: 'w1' },
      { severity: 'error', path: 'e1' },
      { severity: 'warning', path: 'w2' },
      { severity: 'error', path: 'e2' },
    ];
    expect(sortIssues(issues).map((i) => i.path)).toEqual(['e1', 'e2', 'w1', 'w2']);
  });
});

describe('analytics and gallery', () => {
  it('shows five rating bars, five stars first, a missing entry as 0', () => {
    expect(ratingBars([2, 5, 30])).toEqual([
      { stars: 5, count: 0 },
      { stars: 4, count: 0 },
      { stars: 3, count: 30 },
      { stars: 2, count: 5 },
      { stars: 1, count: 2 },
    ]);
    expect(ratingBars(undefined).every((b) => b.count === 0)).toBe(true);
  });

  it('reads an analytics reply that leaves out the rating spread and the countries', () => {
    const reply = {
      from: '2026-01-01',
      to: '2026-01-07',
      totals: { downloads: 0, uniqueInstalls: 0, followers: 2 },
      series: [],
      byVersion: [],
    };
    const read = studioAnalyticsSchema.safeParse(reply);
    expect(read.success).toBe(true);
    expect(read.data).toEqual(reply);
    expect(studioAnalyticsSchema.safeParse({ ...reply, ratingDistribution: [1, 2], topCountries: [{ code: 'XX', name: 'Unknown', downloads: 3 }] }).success).toBe(true);
  });

  it('reads a version written without files as one with an empty file list', () => {
    const version = {
      id: 'v1',
      version: null,
      channel: 'release',
      status: 'draft',
      changelog: '',
      gameBuilds: '',
      sizeBytes: 0,
      downloads: 0,
      createdAt: 't',
      publishedAt: null,
      yankReason: null,
    };
    const read = studioVersionSchema.safeParse(version);
    expect(read.success).toBe(true);
    expect(read.data?.files).toEqual([]);
  });

  it('names a country by its code, falls back to the service, and labels XX as unknown', () => {
    const named = (code: string) => ({ DE: 'Germany' })[code] ?? code;
    expect(countryName('DE', 'Deutschland', named, 'Unknown country')).toBe('Germany');
    expect(countryName('QQ', 'Elsewhere', named, 'Unknown country')).toBe('Elsewhere');
    expect(countryName('XX', 'Unknown', named, 'Unknown country')).toBe('Unknown country');
  });

  it('moves an image within the list', () => {
    expect(moveItem(['a', 'b', 'c'], 0, 2)).toEqual(['b', 'c', 'a']);
    expect(moveItem(['a', 'b', 'c'], 2, -5)).toEqual(['c', 'a', 'b']);
    expect(moveItem(['a', 'b', 'c'], 3, 0)).toEqual(['a', 'b', 'c']);
  });
});

describe('the mock package check', () => {
  const listing = [
    { path: 'textures', isDir: true, size: 0 },
    { path: 'textures/a.dds', isDir: false, size: 1 },
  ];
  const manifest = {
    id: 'mara/neon', name: 'Neon', version: '1.0.0', kind: 'asset-pack', authors: [{ name: 'Mara' }], license: 'MIT',
    categories: ['visuals'], game: { id: 'gta6', builds: '>=1.0.120' },
  };
  it('reports mapping and field issues with their paths, errors before the summary warning', () => {
    const issues = mockPackageIssues(listing, [{ from: 'tex', to: 'mods:/' }, { from: 'textures', to: 'Mods:/x' }], { ...manifest, version: '1.0' });
    expect(issues.map((i) => [i.severity, i.path])).toEqual([
      ['error', 'mapping/0/from'],
      ['error', 'mapping/1/to'],
      ['error', '/version'],
      ['warning', '/summary'],
    ]);
  });
  it.each([
    ['authors', '/authors'],
    ['license', '/license'],
    ['categories', '/categories'],
    ['game', '/game'],
  ])('requires the manifest\'s %s, as the native check does', (key, path) => {
    const issues = mockPackageIssues(listing, [{ from: 'textures', to: 'mods:/neon/' }], { ...manifest, summary: 'Lights.', [key]: undefined });
    expect(issues.map((i) => [i.severity, i.path])).toEqual([['error', path]]);
  });
  it('has nothing to say of a sound plan', () => {
    expect(mockPackageIssues(listing, [{ from: 'textures', to: 'mods:/neon/' }], { ...manifest, summary: 'Lights.' })).toEqual([]);
  });
});

describe('the folder tree', () => {
  const entry = (path: string) => ({ path, isDir: !path.includes('.'), size: 0 });
  // Listings as the native side sorts them (by the whole path), and the tree they are drawn as.
  const cases: [string, string[], string[]][] = [
    ['a name of the level sorting between a folder and its contents', ['a', 'a-b.txt', 'a/b.txt'], ['a', 'a/b.txt', 'a-b.txt']],
    ['the same one level down', ['x', 'x/y', 'x/y-z.txt', 'x/y/z.txt', 'x/y0.txt'], ['x', 'x/y', 'x/y/z.txt', 'x/y-z.txt', 'x/y0.txt']],
    ['capitals first, as in the listing', ['B.txt', 'a', 'a/c.txt'], ['B.txt', 'a', 'a/c.txt']],
    ['nothing to move', ['a', 'a/b.txt', 'b.txt'], ['a', 'a/b.txt', 'b.txt']],
  ];
  for (const [name, listing, tree] of cases) {
    it(name, () => {
      expect(treeOrder(listing.map(entry)).map((e) => e.path)).toEqual(tree);
    });
  }
});
