import { useMemo } from 'react';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import type { LibraryMod } from '../ipc/schemas';

/** A name as the lists compare it: two names that differ only in case or outer blanks are one. */
export const nameKey = (name: string) => name.trim().toLowerCase();

/** The names (by `nameKey`) that more than one of the mods carries. */
export function sharedNames(mods: readonly Pick<LibraryMod, 'name'>[]): ReadonlySet<string> {
  const seen = new Map<string, number>();
  for (const m of mods) seen.set(nameKey(m.name), (seen.get(nameKey(m.name)) ?? 0) + 1);
  return new Set([...seen].filter(([, n]) => n > 1).map(([k]) => k));
}

/** Where a mod came from, as the chip beside a name another mod shares says it. */
export const sourceChip = (source: LibraryMod['source']) => t(source === 'local' ? 'mods.from.local' : 'mods.from.platform');

/**
 * Mods of the library that share a name (one from a file, one from the catalogue, say), told apart
 * as the mods list does: `sourceOf` gives where a mod came from when another mod of the library
 * has its name (null otherwise), `named` the name with that in a text ("Lamp Core (from a file)").
 */
export function useSameNames() {
  const mods = useCommand('mods_list', { query: { scope: 'mods' } });
  return useMemo(() => {
    const items = mods.data?.items ?? [];
    const shared = sharedNames(items);
    const byRef = new Map(items.map((m) => [m.ref, m]));
    const sourceOf = (ref: string): LibraryMod['source'] | null => {
      const m = byRef.get(ref);
      return m && shared.has(nameKey(m.name)) ? m.source : null;
    };
    const named = (ref: string, name: string) => {
      const source = sourceOf(ref);
      return source ? t(source === 'local' ? 'mods.namedFrom.local' : 'mods.namedFrom.platform', { name }) : name;
    };
    return { sourceOf, named };
  }, [mods.data]);
}
