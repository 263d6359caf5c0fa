import type { z } from 'zod';

// Records inside a reply that belong to the web service rather than to the native side: the
// program hands them on without reading them, and the service may add members at any time. The
// page names only the members it reads. Checks that close the page's records leave these open.
const marked = new WeakSet<z.ZodType>();

/** Marks a record as the web service's own. */
export function serviceRecord<T extends z.ZodType>(schema: T): T {
  marked.add(schema);
  return schema;
}

export function isServiceRecord(schema: z.ZodType): boolean {
  return marked.has(schema);
}
