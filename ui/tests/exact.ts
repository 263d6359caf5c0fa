import { z } from 'zod';
import { isServiceRecord } from '../src/ipc/serviceRecords';

// The page reads the native side's records tolerantly: an object ignores members it does not know,
// so a newer native side may add some. A test wants the opposite: a member the page's record does
// not name is a misnamed or a leftover member, and must fail. `exact` gives the same record with
// every object closed, at every depth: inside arrays, records, unions (discriminated or not),
// optional and nullable members and the input of a transform. A kind of schema it does not know
// how to walk is refused rather than passed through half-open. A record the web service owns, handed
// on unread (`serviceRecord`), stays as the page reads it.

type Def = Record<string, unknown> & { type: string };

// Kinds with nothing inside to close.
const LEAVES = new Set([
  'string', 'number', 'int', 'boolean', 'bigint', 'symbol', 'null', 'undefined', 'void', 'never',
  'any', 'unknown', 'date', 'nan', 'enum', 'literal', 'template_literal', 'file', 'transform', 'success',
]);

// Kinds that wrap one schema under `innerType`.
const WRAPPERS = new Set(['optional', 'nullable', 'default', 'prefault', 'nonoptional', 'readonly', 'catch']);

const defOf = (schema: z.ZodType) => schema._zod.def as unknown as Def;

/**
 * The definition of a schema with each schema inside it replaced by `f(child, where)`, `where`
 * being the member name, "[]" for items and values, or "" for a branch or a wrapped schema.
 */
function mapChildren(def: Def, f: (child: z.ZodType, where: string) => z.ZodType): Def {
  const next: Def = { ...def };
  const kind = def.type;
  const one = (s: unknown, where = '') => f(s as z.ZodType, where);
  if (kind === 'object') {
    const shape = def.shape as Record<string, z.ZodType>;
    next.shape = Object.fromEntries(Object.entries(shape).map(([k, v]) => [k, one(v, k)]));
    if (def.catchall !== undefined) next.catchall = one(def.catchall, '[]');
  } else if (kind === 'array') {
    next.element = one(def.element, '[]');
  } else if (WRAPPERS.has(kind)) {
    next.innerType = one(def.innerType);
  } else if (kind === 'union') {
    next.options = (def.options as z.ZodType[]).map((o) => one(o));
  } else if (kind === 'record' || kind === 'map') {
    next.keyType = one(def.keyType, '[key]');
    next.valueType = one(def.valueType, '[]');
  } else if (kind === 'set') {
    next.valueType = one(def.valueType, '[]');
  } else if (kind === 'tuple') {
    next.items = (def.items as z.ZodType[]).map((s, i) => one(s, String(i)));
    if (def.rest) next.rest = one(def.rest, '[]');
  } else if (kind === 'pipe') {
    next.in = one(def.in);
    next.out = one(def.out);
  } else {
    // An intersection of closed objects refuses each side's members; other kinds are unknown here.
    throw new Error(`exact: no way to close a ${kind} schema`);
  }
  return next;
}

const exactOf = new WeakMap<z.ZodType, z.ZodType>();

/** The schema with every object in it exact: no member beyond those it names. */
export function exact<T extends z.ZodType>(schema: T): T {
  const known = exactOf.get(schema);
  if (known) return known as T;
  const def = defOf(schema);
  let out: z.ZodType;
  if (LEAVES.has(def.type) || isServiceRecord(schema)) {
    out = schema;
  } else if (def.type === 'lazy') {
    const getter = def.getter as () => z.ZodType;
    out = z.lazy(() => exact(getter()));
  } else {
    const next = mapChildren(def, (child) => exact(child));
    const loose = def.type === 'object' && (def.catchall === undefined || defOf(def.catchall as z.ZodType).type === 'unknown');
    if (loose) next.catchall = z.never();
    out = schema.clone(next as unknown as T['_zod']['def']);
  }
  exactOf.set(schema, out);
  return out as T;
}

/**
 * Where a schema takes any value at all (`z.unknown()`, `z.any()`), as paths like
 * "items.[].launch"; the web service's own records are not looked into. An object's open rest,
 * which `exact` closes, does not count.
 */
export function anyValueAt(schema: z.ZodType, at = ''): string[] {
  const def = defOf(schema);
  if (isServiceRecord(schema)) return [];
  if (def.type === 'unknown' || def.type === 'any') return [at || '(top)'];
  if (LEAVES.has(def.type)) return [];
  if (def.type === 'lazy') return anyValueAt((def.getter as () => z.ZodType)(), at);
  const found: string[] = [];
  const plain = def.type === 'object' ? { ...def, catchall: undefined } : def;
  mapChildren(plain, (child, where) => {
    found.push(...anyValueAt(child, where ? (at ? `${at}.${where}` : where) : at));
    return child;
  });
  return [...new Set(found)];
}
