import { describe, expect, it } from 'vitest';
import { inlineMarkdown, parseMarkdown } from '../../src/studio/markdown';
import { patchOf } from '../../src/studio/ProjectDetails';
import {
  draftProblems,
  linksPatch,
  linkValid,
  manifestFieldOf,
  manifestFormFor,
  manifestOf,
  openableLinks,
  projectTotals,
  slugFrom,
  splitList,
  validSlug,
  type StudioProject,
  type StudioProjectDraft,
  type StudioProjectSummary,
} from '../../src/studio/records';

const project = (downloads: number, avg: number | null, count: number): StudioProjectSummary => ({
  id: `sp_${downloads}`,
  ref: 'mara/x',
  name: 'x',
  summary: '',
  status: 'draft',
  thumbnailUrl: null,
  latestVersion: null,
  downloads,
  rating: { avg, count },
  updatedAt: '2026-12-01T00:00:00Z',
});

describe('studio project list totals', () => {
  it('adds downloads and votes; the average is weighted by votes and skips projects without one', () => {
    const totals = projectTotals([project(100, 5, 1), project(50, 4, 3), project(7, null, 2)]);
    expect(totals).toEqual({ projects: 3, downloads: 157, ratings: 6, average: (5 * 1 + 4 * 3) / 4 });
  });
  it('has no average without rated projects, and zeros for an empty list', () => {
    expect(projectTotals([project(3, null, 0)]).average).toBeNull();
    expect(projectTotals([])).toEqual({ projects: 0, downloads: 0, ratings: 0, average: null });
  });
});

describe('studio form values', () => {
  it('splits comma lists: trimmed, blanks and repeats ignoring case dropped', () => {
    expect(splitList(' lighting, Night ,,night, , LIGHTING,neon ')).toEqual(['lighting', 'Night', 'neon']);
    expect(splitList('   ')).toEqual([]);
  });
  it.each([
    ['neon-nights', true],
    ['a1', true],
    ['a', false],
    ['-neon', false],
    ['neon-', false],
    ['Neon', false],
    ['neon nights', false],
    ['x'.repeat(63), true],
    ['x'.repeat(64), false],
  ])('slug %s valid: %s', (slug, ok) => expect(validSlug(slug)).toBe(ok));
  it('proposes a slug from a name', () => {
    expect(slugFrom('  Neon Nights: Lighting!  ')).toBe('neon-nights-lighting');
    expect(slugFrom('Café Über')).toBe('cafe-uber');
    expect(validSlug(slugFrom(`${'a'.repeat(62)} b`))).toBe(true);
  });
  it('keeps only http and https links, for showing and for sending', () => {
    const links = { homepage: 'https://neon.example/', source: 'javascript:alert(1)', issues: 'file:///etc/passwd', discord: 'http://d.example/x', donate: '' };
    expect(openableLinks(links)).toEqual([
      ['homepage', 'https://neon.example/'],
      ['discord', 'http://d.example/x'],
    ]);
    expect(['', '  ', 'https://a.example'].every(linkValid)).toBe(true);
    expect(['javascript:alert(1)', 'data:text/html,x', 'neon.example'].some(linkValid)).toBe(false);
    expect(linksPatch({ homepage: ' https://a.example ', source: '  ', issues: '' })).toEqual({ homepage: 'https://a.example' });
  });
  const details = (license: string): Parameters<typeof patchOf>[0] => ({
    name: ' Neon ',
    summary: 'Lights',
    kind: 'asset-pack',
    license,
    licenseText: 'My own terms',
    categories: [],
    tags: '',
    nsfw: false,
    descriptionMd: '',
    links: { homepage: '', source: '', issues: '', discord: '', donate: '' },
  });
  it.each([
    ['LicenseRef-Custom', 'My own terms'],
    [' LicenseRef-Custom ', 'My own terms'],
    ['MIT', ''],
    ['licenseref-custom', ''],
  ])('the details form with the licence %j sends the licence text %j', (license, text) => {
    const patch = patchOf(details(license));
    expect(patch.licenseText).toBe(text);
    expect(patch.license).toBe(license.trim());
  });
});

describe('studio Markdown', () => {
  it('renders raw HTML as text and makes links only of http and https targets', () => {
    const tree = parseMarkdown('# Title\n\n<script>alert(1)</script> and [ok](https://a.example/x) [bad](javascript:alert%282%29)');
    expect(tree[0]).toEqual({ tag: 'h1', children: ['Title'] });
    expect(tree[1]).toEqual({
      tag: 'p',
      children: ['<script>alert(1)</script> and ', { tag: 'a', href: 'https://a.example/x', children: ['ok'] }, ' ', 'bad'],
    });
  });
  it('reads lists, quotes, code fences and inline marks', () => {
    const tree = parseMarkdown('- one\n- **two**\n\n1. first\n\n> said\n\n```\n<b>x</b>\n```\nplain `code` and *soft*');
    expect(tree).toEqual([
      { tag: 'ul', children: [{ tag: 'li', children: ['one'] }, { tag: 'li', children: [{ tag: 'strong', children: ['two'] }] }] },
      { tag: 'ol', children: [{ tag: 'li', children: ['first'] }] },
      { tag: 'blockquote', children: ['said'] },
      { tag: 'pre', children: [{ tag: 'code', children: ['<b>x</b>'] }] },
      { tag: 'p', children: ['plain ', { tag: 'code', children: ['code'] }, ' and ', { tag: 'em', children: ['soft'] }] },
    ]);
    expect(inlineMarkdown('2 * 3 * 4')).toEqual(['2 * 3 * 4']);
  });
});

describe('the new version\'s manifest', () => {
  const full: StudioProject = {
    ...project(0, null, 0),
    ref: 'mara/neon',
    name: 'Neon',
    summary: 'Lights.',
    kind: 'asset-pack',
    categories: ['visuals', 'night-life'],
    tags: [],
    license: 'CC-BY-4.0',
    nsfw: false,
    links: {},
    descriptionMd: '',
    media: [],
    versions: [],
    createdAt: '2026-12-01T00:00:00Z',
  };
  it('starts from the project\'s licence and known categories, the creator and the game build', () => {
    const form = { ...manifestFormFor(full, 'Mara', '1.0.120.0'), version: '1.1.0' };
    expect(manifestOf(form)).toEqual({
      id: 'mara/neon', name: 'Neon', version: '1.1.0', kind: 'asset-pack', summary: 'Lights.',
      authors: [{ name: 'Mara' }], license: 'CC-BY-4.0', categories: ['visuals'], game: { id: 'gta6', builds: '>=1.0.120.0' },
    });
    expect(manifestOf({ ...form, authors: 'Mara, Lu, mara' }).authors).toEqual([{ name: 'Mara' }, { name: 'Lu' }]);
    expect(manifestFormFor(full, null, null)).toMatchObject({ authors: '', builds: '' });
  });
  it.each([
    ['/authors', 'authors'],
    ['/authors/0/name', 'authors'],
    ['/license', 'license'],
    ['/categories/1', 'categories'],
    ['/game', 'builds'],
    ['/game/builds', 'builds'],
    ['/version', 'version'],
    ['mapping/0/from', null],
    ['', null],
    ['/install', null],
  ])('shows an issue at %s under the field %s', (path, field) => {
    expect(manifestFieldOf(path)).toBe(field);
  });
});

describe('a new project\'s problems', () => {
  const draft: StudioProjectDraft = { slug: 'neon', name: 'Neon', summary: 'Lights.', kind: 'asset-pack', categories: ['visuals'], tags: [], license: 'MIT', nsfw: false };
  it('has none for a sound draft and names every bad field at once', () => {
    expect(draftProblems(draft)).toEqual({});
    expect(Object.keys(draftProblems({ ...draft, name: ' ', slug: '-x', summary: '', categories: [], tags: ['A'], license: '' })).sort()).toEqual(
      ['categories', 'license', 'name', 'slug', 'summary', 'tags'],
    );
  });
  it.each([
    [{ name: 'x'.repeat(61) }, 'name', 'Project name can be at most 60 characters.'],
    [{ categories: ['a', 'b', 'c', 'd'] }, 'categories', 'Pick 1 to 3 categories.'],
    [{ tags: Array.from({ length: 11 }, (_, i) => `t${i}`) }, 'tags', 'Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters).'],
    [{ license: 'MIT; rm' }, 'license', 'Pick a license (an SPDX id such as CC-BY-4.0).'],
    [{ summary: 'x'.repeat(141) }, 'summary', 'The summary is 1 to 140 characters.'],
  ])('refuses %o in %s', (change, field, text) => {
    expect(draftProblems({ ...draft, ...change })).toEqual({ [field]: text });
  });
});
