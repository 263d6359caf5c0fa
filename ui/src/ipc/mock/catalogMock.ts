import dataset from './fixtures/demo-mods.json';
import { demoCollection } from '../../catalog/demoCatalog';
import type { ErrorCode } from '../errors';
import type { LibraryMod } from '../schemas';

// The mock's catalogue side: library state of catalogue mods, social calls and collections, kept
// in memory for one page load.

interface Context {
  mods: () => LibraryMod[];
  requireSignedIn: () => void;
  err: (code: ErrorCode, message: string) => never;
  now: () => Date;
  newId: () => string;
  userHandle: () => string;
}

type Visibility = 'public' | 'unlisted' | 'private';
interface Row {
  id: string;
  name: string;
  description: string | null;
  visibility: Visibility;
  items: Item[];
  updatedAt: string;
}
type Item = { modRef: string; versionId: string; version: string; options?: Record<string, unknown> };

const demoMods = (dataset as { mods: { ref: string; name: string; version: string; latestVersion?: string; installed: boolean; enabled?: boolean }[] }).mods;
const REPORT_REASONS = ['malware', 'stolen', 'broken', 'nsfw', 'harassment', 'other'];

export function catalogMockHandlers(ctx: Context): Record<string, (args: Record<string, unknown>) => unknown> {
  const installed = new Map<string, { version: string; latest?: string; enabled: boolean }>();
  for (const m of demoMods) {
    if (m.installed) installed.set(m.ref, { version: m.version, enabled: m.enabled ?? true, ...(m.latestVersion ? { latest: m.latestVersion } : {}) });
  }
  const seeded = demoCollection('col_1');
  const mine: Row[] = seeded
    ? [
        {
          id: seeded.id,
          name: seeded.name,
          description: seeded.description,
          visibility: 'public',
          // The first mod came from a profile with one of its options set.
          items: seeded.items.map((i, n) => ({ modRef: i.mod.ref, versionId: i.versionId, version: i.version, ...(n === 0 ? { options: { preset: 'heavy' } } : {}) })),
          updatedAt: '2025-03-08T10:00:00Z',
        },
      ]
    : [];
  const text = (a: Record<string, unknown>, key: string) => {
    const v = a[key];
    if (typeof v !== 'string') throw `command missing required key ${key}`;
    return v;
  };
  const row = (id: string) => mine.find((r) => r.id === id) ?? ctx.err('NOT_FOUND', `Collection \`${id}\` was not found.`);
  const name = (a: Record<string, unknown>) => {
    const n = text(a, 'name').trim().replace(/\s+/g, ' ');
    if (!n) ctx.err('VALIDATION', 'A collection needs a name.');
    return n;
  };
  const items = (a: Record<string, unknown>) =>
    ((a.items as Item[] | undefined) ?? []).map((i) => ({
      modRef: i.modRef,
      versionId: i.versionId,
      version: i.version,
      ...(i.options ? { options: i.options } : {}),
    }));

  return {
    library_status: (a) =>
      Object.fromEntries(
        ((a.refs as string[]) ?? []).map((ref) => {
          const lib = ctx.mods().find((x) => x.ref === ref);
          if (lib) {
            if (lib.pinned) return [ref, { status: 'pinned', version: lib.version, enabled: lib.enabled }];
            if (lib.updateAvailable) return [ref, { status: 'updateAvailable', version: lib.version, latest: lib.updateAvailable, enabled: lib.enabled }];
            return [ref, { status: 'installed', version: lib.version, enabled: lib.enabled }];
          }
          const m = installed.get(ref);
          if (!m) return [ref, { status: 'notInstalled' }];
          if (m.latest) return [ref, { status: 'updateAvailable', version: m.version, latest: m.latest, enabled: m.enabled }];
          return [ref, { status: 'installed', version: m.version, enabled: m.enabled }];
        }),
      ),
    social_rate: (a) => {
      ctx.requireSignedIn();
      const stars = a.stars;
      if (stars != null && (typeof stars !== 'number' || stars < 1 || stars > 5)) ctx.err('VALIDATION', 'A rating has 1 to 5 stars.');
      const ref = text(a, 'modRef');
      if (!ctx.mods().some((x) => x.ref === ref) && !installed.has(ref)) ctx.err('PERMISSION_DENIED', 'Install the mod before rating it.');
      return null;
    },
    social_follow: (a) => {
      ctx.requireSignedIn();
      if (!text(a, 'target').trim()) ctx.err('VALIDATION', 'Nothing to follow.');
      return null;
    },
    social_report: (a) => {
      ctx.requireSignedIn();
      if (!text(a, 'subjectId').trim() || !REPORT_REASONS.includes(text(a, 'reason'))) ctx.err('VALIDATION', 'A report needs a subject and a reason.');
      return null;
    },
    social_comment: (a) => {
      ctx.requireSignedIn();
      const body = text(a, 'body').trim();
      if (!body) ctx.err('VALIDATION', 'A comment needs some text.');
      const esc = body.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
      return { id: `cm_${ctx.newId().slice(0, 8)}`, parentId: (a.parentId as string | null) ?? null, bodyHtml: `<p>${esc}</p>`, createdAt: ctx.now().toISOString() };
    },
    social_comment_edit: (a) => {
      ctx.requireSignedIn();
      const esc = text(a, 'body').replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
      return { bodyHtml: `<p>${esc}</p>`, editedAt: ctx.now().toISOString() };
    },
    social_comment_pin: () => (ctx.requireSignedIn(), null),
    social_comment_delete: () => (ctx.requireSignedIn(), null),
    collections_mine: () => {
      ctx.requireSignedIn();
      return mine.map((r) => ({ id: r.id, name: r.name, description: r.description, visibility: r.visibility, itemsCount: r.items.length, updatedAt: r.updatedAt }));
    },
    collection_get: (a) => {
      const r = row(text(a, 'id'));
      return {
        id: r.id,
        name: r.name,
        description: r.description,
        visibility: r.visibility,
        owner: { handle: ctx.userHandle(), displayName: ctx.userHandle(), avatarUrl: null, verified: false },
        items: r.items.map((i, position) => ({
          position,
          mod: { ref: i.modRef, name: demoMods.find((m) => m.ref === i.modRef)?.name ?? i.modRef },
          version: i.version,
          versionId: i.versionId,
          ...(i.options ? { options: i.options } : {}),
        })),
        updatedAt: r.updatedAt,
      };
    },
    collections_create: (a) => {
      ctx.requireSignedIn();
      const r: Row = {
        id: `col_${ctx.newId().slice(0, 8)}`,
        name: name(a),
        description: (a.description as string | null) ?? null,
        visibility: (a.visibility as Visibility) ?? 'public',
        items: items(a),
        updatedAt: ctx.now().toISOString(),
      };
      mine.push(r);
      return { id: r.id };
    },
    collections_update: (a) => {
      ctx.requireSignedIn();
      const r = row(text(a, 'id'));
      r.name = name(a);
      r.description = (a.description as string | null) ?? null;
      r.visibility = (a.visibility as Visibility) ?? r.visibility;
      if (Array.isArray(a.items)) r.items = items(a);
      r.updatedAt = ctx.now().toISOString();
      return null;
    },
    collections_add_items: (a) => {
      ctx.requireSignedIn();
      const r = row(text(a, 'id'));
      let added = 0;
      for (const i of items(a)) {
        if (r.items.some((x) => x.modRef === i.modRef)) continue;
        r.items.push(i);
        added++;
      }
      return { added };
    },
    collections_delete: (a) => {
      ctx.requireSignedIn();
      const r = row(text(a, 'id'));
      mine.splice(mine.indexOf(r), 1);
      return null;
    },
    collections_publish: (a) => {
      ctx.requireSignedIn();
      const existing = typeof a.collectionId === 'string' && a.collectionId.trim() ? row(a.collectionId.trim()) : null;
      const id = existing?.id ?? `col_${ctx.newId().slice(0, 8)}`;
      if (!existing) mine.push({ id, name: name(a), description: typeof a.description === 'string' ? a.description : null, visibility: (a.visibility as Visibility) ?? 'public', items: [], updatedAt: ctx.now().toISOString() });
      return { id, url: `https://quorvel.example/collections/${id}` };
    },
  };
}
