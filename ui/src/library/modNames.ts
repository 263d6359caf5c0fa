import { useQueries } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { catalogQuery } from '../catalog/useCatalog';
import { modDetailSchema } from '../catalog/records';

/**
 * A mod reference ("owner/slug") standing alone in a text: not part of a path ("mods:/a/b.txt",
 * "x/owner/slug") or of a longer word.
 */
const REF_IN_TEXT = /(?<![\w./:-])[a-z0-9-]{2,39}\/[a-z0-9-]{2,63}(?![\w/-]|\.\w)/gu;

const ONE_REF = /^[a-z0-9-]{2,39}\/[a-z0-9-]{2,63}$/u;

/** The mod references a native text names, in their order, each once. */
export function refsIn(text: string): string[] {
  return [...new Set(text.match(REF_IN_TEXT) ?? [])];
}

/** The text with every mod reference it names replaced by that mod's name, where one is known. */
export function withNames(text: string, names: ReadonlyMap<string, string>): string {
  return text.replace(REF_IN_TEXT, (ref) => names.get(ref) ?? ref);
}

/**
 * The names of mods given by their references, as a player reads them: the library's name of an
 * installed mod, else the catalogue's; a mod neither knows keeps its reference (offline, say).
 */
export function useModNames(refs: readonly string[]): ReadonlyMap<string, string> {
  const rt = useRuntime();
  const mods = useCommand('mods_list', { query: { scope: 'mods' } }, { enabled: refs.length > 0 });
  const names = new Map<string, string>();
  for (const m of mods.data?.items ?? []) names.set(m.ref, m.name);
  const unknown = mods.isPending ? [] : refs.filter((r) => !names.has(r) && ONE_REF.test(r));
  const catalogue = useQueries({
    queries: unknown.map((ref) => {
      const [owner = '', slug = ''] = ref.split('/');
      return { ...catalogQuery(rt, `/v1/mods/${encodeURIComponent(owner)}/${encodeURIComponent(slug)}`, modDetailSchema), retry: false, staleTime: Infinity };
    }),
  });
  unknown.forEach((ref, i) => {
    const name = catalogue[i]?.data?.name;
    if (name) names.set(ref, name);
  });
  return names;
}
