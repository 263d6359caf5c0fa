import { safeLink } from '../catalog/sanitize';

/** The kinds of package a project can hold, in the order the menus list them. */
export const MOD_KINDS = ['asset-pack', 'config', 'script', 'plugin', 'library', 'loader', 'bundle', 'launcher'] as const;
export type ModKind = (typeof MOD_KINDS)[number];

/** The listing states a creator can choose for a project. */
export const LISTING_STATES = ['published', 'unlisted', 'archived'] as const;
export type ListingStatus = (typeof LISTING_STATES)[number];

export const LINK_KEYS = ['homepage', 'source', 'issues', 'discord', 'donate'] as const;
export type LinkKey = (typeof LINK_KEYS)[number];

export interface StudioRating {
  avg: number | null;
  count: number;
}

/** One project of the studio's list. */
export interface StudioProjectSummary {
  id: string;
  ref: string;
  name: string;
  summary: string;
  status: string;
  thumbnailUrl: string | null;
  latestVersion: { id: string; version: string; status: string } | null;
  downloads: number;
  rating: StudioRating;
  updatedAt: string;
}

/** A project as its page receives it. */
export interface StudioProject extends StudioProjectSummary {
  kind: ModKind;
  categories: string[];
  tags: string[];
  license: string;
  licenseText?: string;
  nsfw: boolean;
  links: Partial<Record<LinkKey, string>>;
  descriptionMd: string;
  media: unknown[];
  versions: unknown[];
  createdAt: string;
}

/** What the new-project dialog sends. */
export interface StudioProjectDraft {
  slug: string;
  name: string;
  summary: string;
  kind: ModKind;
  categories: string[];
  tags: string[];
  license: string;
  nsfw: boolean;
}

/** Download and rating totals over all projects; the average is weighted by each project's votes. */
export function projectTotals(projects: readonly StudioProjectSummary[]) {
  let downloads = 0;
  let ratings = 0;
  let weighted = 0;
  for (const p of projects) {
    downloads += p.downloads;
    ratings += p.rating.count;
    if (p.rating.avg != null) weighted += p.rating.avg * p.rating.count;
  }
  const rated = projects.filter((p) => p.rating.avg != null).reduce((n, p) => n + p.rating.count, 0);
  return { projects: projects.length, downloads, ratings, average: rated > 0 ? weighted / rated : null };
}

/** A comma-separated field as a list: trimmed, blanks dropped, repeats (ignoring case) dropped. */
export function splitList(text: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const part of text.split(',')) {
    const item = part.trim();
    if (!item || seen.has(item.toLowerCase())) continue;
    seen.add(item.toLowerCase());
    out.push(item);
  }
  return out;
}

/** A slug the service accepts: lower-case letters, digits and inner dashes, 2 to 63 characters. */
export const validSlug = (slug: string) => /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])$/.test(slug);

/** A slug proposed from a project's name. */
export function slugFrom(name: string): string {
  return name
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 63)
    .replace(/-+$/, '');
}

/** The project's links that may be opened: http and https only, each with its key. */
export function openableLinks(links: Partial<Record<LinkKey, string>>): [LinkKey, string][] {
  const out: [LinkKey, string][] = [];
  for (const key of LINK_KEYS) {
    const href = links[key];
    const safe = href ? safeLink(href) : null;
    if (safe) out.push([key, safe]);
  }
  return out;
}

/** The links of the details form as the update sends them: blanks dropped, text trimmed. */
export function linksPatch(form: Partial<Record<LinkKey, string>>): Partial<Record<LinkKey, string>> {
  const out: Partial<Record<LinkKey, string>> = {};
  for (const key of LINK_KEYS) {
    const v = form[key]?.trim();
    if (v) out[key] = v;
  }
  return out;
}

/** A set link must be an http or https address; a blank one is unset. */
export const linkValid = (text: string) => !text.trim() || safeLink(text) !== null;

/** The categories a package's manifest may name, in the order the forms list them. */
export const MOD_CATEGORIES = ['vehicles', 'visuals', 'environment', 'gameplay', 'world', 'ui', 'audio', 'scripts', 'characters', 'weapons', 'tools'] as const;

/** The game every package is for. */
export const GAME_ID = 'gta6';

/** The manifest fields of the new-version form, all as the texts the form edits. */
export interface ManifestForm {
  id: string;
  name: string;
  version: string;
  kind: ModKind;
  summary: string;
  authors: string;
  license: string;
  /** Category keys, chosen by their names. */
  categories: string[];
  builds: string;
}

/** The form's first values: the project's identity, licence and categories, the creator as author. */
export function manifestFormFor(project: StudioProject, author: string | null, gameBuild: string | null): ManifestForm {
  return {
    id: project.ref,
    name: project.name,
    version: '',
    kind: project.kind,
    summary: project.summary,
    authors: author ?? '',
    license: project.license,
    categories: project.categories.filter((c) => (MOD_CATEGORIES as readonly string[]).includes(c)),
    builds: gameBuild ? `>=${gameBuild}` : '',
  };
}

/** The manifest that the check and the build receive; the native side adds the schema version and install rules. */
export function manifestOf(form: ManifestForm): Record<string, unknown> {
  return {
    id: form.id.trim(),
    name: form.name.trim(),
    version: form.version.trim(),
    kind: form.kind,
    summary: form.summary.trim(),
    authors: splitList(form.authors).map((name) => ({ name })),
    license: form.license.trim(),
    categories: [...form.categories],
    game: { id: GAME_ID, builds: form.builds.trim() },
  };
}

/** The form field that shows an issue of the manifest at `path` (a JSON pointer), if any. */
export function manifestFieldOf(path: string): keyof ManifestForm | null {
  const head = /^\/([a-zA-Z]+)/.exec(path)?.[1];
  switch (head) {
    case 'id':
    case 'name':
    case 'version':
    case 'kind':
    case 'summary':
    case 'authors':
    case 'license':
    case 'categories':
      return head;
    case 'game':
      return 'builds';
    default:
      return null;
  }
}

export type DraftField = 'name' | 'slug' | 'summary' | 'categories' | 'tags' | 'license';

const STUDIO_SLUG = /^[a-z0-9-]+$/;
const scalars = (text: string) => [...text].length;

/**
 * What the service would refuse in a new project, every field at once and in the service's words,
 * so the form can mark all of them before anything is sent.
 */
export function draftProblems(draft: StudioProjectDraft): Partial<Record<DraftField, string>> {
  const out: Partial<Record<DraftField, string>> = {};
  const name = draft.name.trim();
  if (!name) out.name = "Project name can't be empty.";
  else if (scalars(name) > 60) out.name = 'Project name can be at most 60 characters.';
  const slug = draft.slug.trim();
  if (slug.length < 2 || slug.length > 63 || !/^[a-z0-9]/.test(slug) || !STUDIO_SLUG.test(slug)) {
    out.slug = 'The URL name uses lowercase letters, digits and dashes (2 to 63 characters).';
  }
  const summary = scalars(draft.summary.trim());
  if (summary < 1 || summary > 140) out.summary = 'The summary is 1 to 140 characters.';
  const slugOk = (s: string, max: number) => s.length >= 2 && s.length <= max && STUDIO_SLUG.test(s);
  if (draft.categories.length < 1 || draft.categories.length > 3 || !draft.categories.every((c) => slugOk(c, 63))) {
    out.categories = 'Pick 1 to 3 categories.';
  }
  if (draft.tags.length > 10 || !draft.tags.every((tag) => slugOk(tag, 24))) {
    out.tags = 'Use at most 10 tags (lowercase letters, digits and dashes, up to 24 characters).';
  }
  const license = draft.license.trim();
  if (!license || license.length > 64 || !/^[A-Za-z0-9.+() -]+$/.test(license)) out.license = 'Pick a license (an SPDX id such as CC-BY-4.0).';
  return out;
}
