import { z } from 'zod';
import { isServiceRecord } from '../src/ipc/serviceRecords';

// The page reads the native side's records tolerantly: an object ignores members it does not know,
// so a newer native side may add some. A test wants the opposite: a member the page's record does
// not name is a misnamed or a leftover member, and must fail. `exact` gives the same record with
// every object closed, at every depth: inside arrays, records, unions (discriminated or not),
// optional and nullable members and the input of a transform. A kind of schema it does not know
// how to walk is refused rather than passed through half-open. A record the web service owns, handed
// on unread (`serviceRecord`), stays as the page reads it.

const exactOf = new WeakMap<z.ZodType, z.ZodType>();

// Kinds with nothing inside to close.
const LEAVES = new Set([
  'string', 'number', 'int', 'boolean', 'bigint', 'symbol', 'null', 'undefined', 'void', 'never',
  'any', 'unknown', 'date', 'nan', 'enum', 'literal', 'template_literal', 'file', 'transform', 'success',
]);

// Kinds that wrap one schema under `innerType`.
const WRAPPERS = new Set(['optional', 'nullable', 'default', 'prefault', 'nonoptional', 'readonly', 'catch']);

/** The schema with every object in it exact: no member beyond those it names. */
export function exact<T extends z.ZodType>(schema: T): T {
  const known = exactOf.get(schema);
  if (known) return known as T;
  const def = schema._zod.def as unknown as Record<string, unknown> & { type: string };
  const kind = def.type;
  let out: z.ZodType;
  if (LEAVES.has(kind) || isServiceRecord(schema)) {
    out = schema;
  } else if (kind === 'lazy') {
    const getter = def.getter as () => z.ZodType;
    out = z.lazy(() => exact(getter()));
  } else {
    const next: Record<string, unknown> = { ...def };
    const walk = (s: unknown) => exact(s as z.ZodType);
    if (kind === 'object') {
      const shape = def.shape as Record<string, z.ZodType>;
      next.shape = Object.fromEntries(Object.entries(shape).map(([k, v]) => [k, walk(v)]));
      next.catchall = def.catchall === undefined || (def.catchall as z.ZodType)._zod.def.type === 'unknown' ? z.never() : walk(def.catchall);
    } else if (kind === 'array') {
      next.element = walk(def.element);
    } else if (WRAPPERS.has(kind)) {
      next.innerType = walk(def.innerType);
    } else if (kind === 'union') {
      next.options = (def.options as z.ZodType[]).map(walk);
    } else if (kind === 'record' || kind === 'map') {
      next.keyType = walk(def.keyType);
      next.valueType = walk(def.valueType);
    } else if (kind === 'set') {
      next.valueType = walk(def.valueType);
    } else if (kind === 'tuple') {
      next.items = (def.items as z.ZodType[]).map(walk);
      if (def.rest) next.rest = walk(def.rest);
    } else if (kind === 'pipe') {
      next.in = walk(def.in);
      next.out = walk(def.out);
    } else {
      // An intersection of closed objects refuses each side's members; other kinds are unknown here.
      throw new Error(`exact: no way to close a ${kind} schema`);
    }
    out = schema.clone(next as unknown as T['_zod']['def']);
  }
  exactOf.set(schema, out);
  return out as T;
}
