import { describe, expect, it } from 'vitest';
import { z } from 'zod';
import { anyValueAt, exact } from '../exact';
import { serviceRecord } from '../../src/ipc/serviceRecords';
import { authStateSchema, studioProjectSchema } from '../../src/ipc/schemas';
import { modRefSchema } from '../../src/catalog/records';

const o = z.looseObject;

// Where each unknown member sits, as "path.member", looking into the branches of a union.
function unknownMembers(issues: z.core.$ZodIssue[], at: PropertyKey[] = []): string[] {
  return issues.flatMap((i) => {
    const path = [...at, ...i.path];
    if (i.code === 'unrecognized_keys') return i.keys.map((k) => [...path, k].map(String).join('.'));
    if (i.code === 'invalid_union') return i.errors.flatMap((e) => unknownMembers(e, path));
    return [];
  });
}
const item = o({ id: z.string() });

// Each schema accepts `good` as the page reads it; `exact` accepts `good` and refuses `extra`,
// which carries one member more at the depth the case names, and reports that member's path.
const CASES: [string, z.ZodType, unknown, unknown, string][] = [
  ['the top object', item, { id: 'a' }, { id: 'a', idd: 'a' }, 'idd'],
  ['an object member', o({ a: item }), { a: { id: 'a' } }, { a: { id: 'a', x: 1 } }, 'a.x'],
  ['an array item', o({ items: z.array(item) }), { items: [{ id: 'a' }] }, { items: [{ id: 'a' }, { id: 'b', x: 1 }] }, 'items.1.x'],
  ['an optional nullable member', o({ a: item.nullable().optional() }), { a: null }, { a: { id: 'a', x: 1 } }, 'a.x'],
  ['a record value', z.record(z.string(), item), { k: { id: 'a' } }, { k: { id: 'a', x: 1 } }, 'k.x'],
  ['a union', z.union([z.string(), item]), 'a', { id: 'a', x: 1 }, 'x'],
  ['a discriminated union', z.discriminatedUnion('k', [o({ k: z.literal('a') }), o({ k: z.literal('b'), n: z.number() })]), { k: 'b', n: 1 }, { k: 'b', n: 1, m: 2 }, 'm'],
  ['an extended object', item.extend({ more: z.array(item) }), { id: 'a', more: [] }, { id: 'a', more: [{ id: 'b', x: 1 }] }, 'more.0.x'],
  ['the input of a transform', o({ r: modRefSchema }), { r: { owner: 'a', slug: 'b' } }, { r: { owner: 'a', slug: 'b', x: 1 } }, 'r.x'],
  ['a tuple', z.tuple([item]), [{ id: 'a' }], [{ id: 'a', x: 1 }], '0.x'],
  ['a lazy schema', z.lazy(() => item), { id: 'a' }, { id: 'a', x: 1 }, 'x'],
];

describe('exact records', () => {
  it.each(CASES)('close %s', (_label, schema, good, extra, path) => {
    expect(schema.safeParse(extra).success).toBe(true);
    expect(exact(schema).safeParse(good).success).toBe(true);
    const r = exact(schema).safeParse(extra);
    expect(r.success).toBe(false);
    expect(unknownMembers(r.error!.issues)).toContain(path);
  });

  it('keep what a record checks and returns: transforms, checks and refusals stay', () => {
    expect(exact(o({ r: modRefSchema })).parse({ r: { owner: 'a', slug: 'b' } })).toEqual({ r: 'a/b' });
    expect(exact(o({ n: z.number().int().nonnegative() })).safeParse({ n: -1 }).success).toBe(false);
    expect(exact(authStateSchema).safeParse({ state: 'signedIn' }).success).toBe(false);
  });

  it('close the page\'s own records deep down and leave them open for the page', () => {
    const project = {
      id: 'p', ref: 'a/b', name: 'n', summary: '', status: 'draft', thumbnailUrl: null, latestVersion: null, downloads: 0,
      rating: { avg: null, count: 0, extra: 1 }, updatedAt: 't', kind: 'script', categories: [], tags: [], license: 'MIT',
      nsfw: false, links: {}, descriptionMd: '', media: [], versions: [], createdAt: 't',
    };
    expect(studioProjectSchema.safeParse(project).success).toBe(true);
    expect(unknownMembers(exact(studioProjectSchema).safeParse(project).error!.issues)).toEqual(['rating.extra']);
  });

  it('leave the web service\'s own records as the page reads them', () => {
    const card = serviceRecord(o({ name: z.string() }));
    const schema = o({ mod: card, position: z.number() });
    expect(exact(schema).safeParse({ mod: { name: 'n', more: 1 }, position: 0 }).success).toBe(true);
    expect(exact(schema).safeParse({ mod: { name: 'n' }, position: 0, more: 1 }).success).toBe(false);
  });

  it('find where a record takes any value, at every depth, but not inside the web service\'s records', () => {
    const schema = o({
      a: z.unknown(),
      b: z.array(o({ c: z.any().optional() })),
      d: z.union([z.string(), o({ e: z.record(z.string(), z.unknown()) })]),
      f: serviceRecord(o({ g: z.unknown() })),
      h: z.string(),
    });
    expect(anyValueAt(schema)).toEqual(['a', 'b.[].c', 'd.e.[]']);
    expect(anyValueAt(item)).toEqual([]);
  });

  it('refuse a schema it cannot close', () => {
    expect(() => exact(z.intersection(item, o({ b: z.string() })))).toThrow(/intersection/);
  });
});
