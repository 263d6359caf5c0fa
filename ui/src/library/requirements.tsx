import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { useQueries } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import type { Runtime } from '../app/runtime';
import { t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
import { createStore, type Store } from '../state/store';
import { asModDetail, type ModDetail } from './records';

/** A mod's requirement its profile does not meet: the required mod is disabled or not installed. */
export interface UnmetRequirement {
  ref: string;
  name: string;
  /** Installed but switched off, so enabling it meets the requirement. */
  disabled: boolean;
}

/** The required mods (not loaders or launchers, which have their own banner) a mod's detail says are unmet. */
export function unmetRequirements(detail: ModDetail): UnmetRequirement[] {
  return detail.dependencies
    .filter((d) => d.relation === 'required' && !d.satisfied && !d.ref.includes(':'))
    .map((d) => ({ ref: d.ref, name: d.name, disabled: d.installedVersion !== null }));
}

type Reports = Record<string, UnmetRequirement[]>;
// The reports of one page load: they outlive the page that asked for them, so a mod still says what
// it needs when the player comes back to the list.
const stores = new WeakMap<Runtime, Store<Reports>>();
function reportsOf(rt: Runtime): Store<Reports> {
  let store = stores.get(rt);
  if (!store) {
    store = createStore<Reports>({});
    stores.set(rt, store);
  }
  return store;
}

/**
 * What the requirement checks say of mods just enabled, by mod: asked once they are enabled, so the
 * page can say it beside each of them rather than only in the deploy preview. Kept for the page
 * load, and asked again when a page that shows them opens (the player may have met them elsewhere).
 */
export function useRequirementReports() {
  const rt = useRuntime();
  const { commands } = rt;
  const store = reportsOf(rt);
  const reports = useSyncExternalStore(store.subscribe, store.get);
  const setReports = store.set;
  const check = useCallback(
    async (refs: string[]) => {
      const found: Record<string, UnmetRequirement[]> = {};
      await Promise.all(
        refs.map(async (ref) => {
          try {
            found[ref] = unmetRequirements(asModDetail(await commands.mod_get({ modRef: ref })));
          } catch {
            found[ref] = []; // the check is advice: without it nothing is said
          }
        }),
      );
      setReports((r) => ({ ...r, ...found }));
    },
    [commands, setReports],
  );
  const forget = useCallback((refs: string[]) => setReports((r) => Object.fromEntries(Object.entries(r).filter(([k]) => !refs.includes(k)))), [setReports]);
  useEffect(() => {
    const kept = Object.keys(store.get()).filter((ref) => (store.get()[ref] ?? []).length > 0);
    if (kept.length) void check(kept);
  }, [store, check]);
  return { reports, check, forget };
}

/** An enabled mod that needs some of the mods about to go, with the names of those it needs. */
export interface Requirer {
  ref: string;
  name: string;
  needs: string[];
}

/**
 * The enabled mods of the active profile that need one of `refs` (each detail names them), leaving
 * out those that go too: what would be left without what it needs.
 */
export function requirersOf(details: readonly ModDetail[], refs: readonly string[]): Requirer[] {
  const needing = new Map<string, Requirer>();
  for (const detail of details) {
    for (const r of detail.requiredBy) {
      if (refs.includes(r.ref)) continue; // going too
      const entry = needing.get(r.ref) ?? { ref: r.ref, name: r.name, needs: [] };
      entry.needs.push(detail.name);
      needing.set(r.ref, entry);
    }
  }
  return [...needing.values()];
}

/**
 * The requirers as a notice: who needs what, under the intro of the action asked. The list runs
 * across the notice below its intro and scrolls in its own box when long.
 */
export function RequirersList({ requirers, intro }: { requirers: readonly Requirer[]; intro: string }) {
  if (requirers.length === 0) return null;
  return (
    <div className="notice notice--list" role="status" data-notice="required-by">
      <p>{intro}</p>
      <ul>
        {requirers.map((n) => (
          <li key={n.ref} data-requirer={n.ref}>
            {t('uninstall.needs', { name: n.name, needs: n.needs.join(', ') })}
          </li>
        ))}
      </ul>
    </div>
  );
}

/** Before mods are uninstalled: the enabled mods that require them, which the uninstall would leave without what they need. */
export function RequirersNotice({ refs }: { refs: string[] }) {
  const { commands } = useRuntime();
  const details = useQueries({
    queries: refs.map((ref) => ({
      queryKey: queryKey('mod_get', { modRef: ref }),
      queryFn: () => commands.mod_get({ modRef: ref }),
      staleTime: 0,
    })),
  });
  const requirers = requirersOf(
    details.flatMap((q) => (q.data ? [asModDetail(q.data)] : [])),
    refs,
  );
  return <RequirersList requirers={requirers} intro={t('uninstall.requiredBy', { count: requirers.length })} />;
}
