import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { useQueries, useQuery } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import type { Runtime } from '../app/runtime';
import { t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
import { createStore, type Store } from '../state/store';
import { asModDetail, type ModDetail } from './records';
import { refsIn, useModNames, withNames } from './modNames';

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

/**
 * The requirement check's words for an enabled mod whose required mod the profile lacks, as the
 * native side writes them ("owner/slug 1.0.0 needs owner/slug, which is not enabled in this
 * profile."): the mod that needs and the mod it needs. Null for every other message.
 */
const LACKING = /^([a-z0-9-]+\/[a-z0-9-]+) \S+ needs ([a-z0-9-]+\/[a-z0-9-]+), which is not enabled in this profile\.$/u;
export function lackingRequirement(message: string): { ref: string; needs: string } | null {
  const m = LACKING.exec(message);
  return m ? { ref: m[1]!, needs: m[2]! } : null;
}

/**
 * Messages of the deploy's checks as the player reads them, mods by their names. That a mod needs
 * one the profile lacks is said as what it is, the needed mod not installed at all or only
 * disabled, with what to do about it: the native text says "not enabled" of both. Until the
 * needing mod's detail has said which, the message keeps the native words.
 */
export function useRequirementWords(messages: readonly string[]): (message: string) => string {
  const { commands } = useRuntime();
  const lacking = messages.map(lackingRequirement).filter((l): l is { ref: string; needs: string } => l !== null);
  const needing = [...new Set(lacking.map((l) => l.ref))];
  const details = useQueries({
    queries: needing.map((ref) => ({
      queryKey: queryKey('mod_get', { modRef: ref }),
      queryFn: () => commands.mod_get({ modRef: ref }),
    })),
  });
  const names = useModNames([...new Set(messages.flatMap(refsIn))]);
  return (message) => {
    const l = lackingRequirement(message);
    const raw = details[needing.indexOf(l?.ref ?? '')]?.data;
    if (!l || !raw) return withNames(message, names);
    const detail = asModDetail(raw);
    const dependency = detail.dependencies.find((d) => d.ref === l.needs);
    const mod = names.get(l.ref) ?? detail.name;
    const need = names.get(l.needs) ?? dependency?.name ?? l.needs;
    return t(dependency?.installedVersion ? 'requirement.disabled' : 'requirement.missing', { mod, need });
  };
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

/** Of a loader row, what the requirers need: its capability and the mod that provides it. */
export interface ProvidedLoader {
  id: string;
  ref?: string | null;
}

/**
 * Of the enabled mods `others` (their details), those that require one of `refs` and do not go
 * too: a required dependency on one of them by its reference, or on a loader one of them provides
 * ("loader:" and the loader's id, the loader list naming the mod that provides it). What each
 * needs is named as its dependency names it.
 */
export function requirersOf(others: readonly ModDetail[], refs: readonly string[], loaders: readonly ProvidedLoader[]): Requirer[] {
  const going = new Set(refs);
  const provided = new Set(loaders.filter((l) => l.ref != null && going.has(l.ref)).map((l) => `loader:${l.id}`));
  const out: Requirer[] = [];
  for (const detail of others) {
    if (going.has(detail.ref)) continue; // going too
    const needs = detail.dependencies
      .filter((d) => d.relation === 'required' && (going.has(d.ref) || provided.has(d.ref)))
      .map((d) => d.name);
    if (needs.length > 0) out.push({ ref: detail.ref, name: detail.name, needs });
  }
  return out;
}

/**
 * The enabled mods of the active profile that need one of `refs`, read afresh: the load order for
 * which mods are enabled, the detail of each of them and the loader list.
 */
export async function findRequirers(commands: Runtime['commands'], refs: readonly string[]): Promise<Requirer[]> {
  const [order, loaders] = await Promise.all([commands.load_order_get(), commands.loaders_list()]);
  const others = order.entries.filter((e) => e.enabled && !refs.includes(e.ref));
  const details = await Promise.all(others.map(async (e) => asModDetail(await commands.mod_get({ modRef: e.ref }))));
  return requirersOf(details, refs, loaders);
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
  const found = useQuery({ queryKey: ['requirers', ...refs], queryFn: () => findRequirers(commands, refs), staleTime: 0 });
  const requirers = found.data ?? [];
  if (requirers.length === 0) return null;
  // What leaving them without it means for the game folder, as the Disable question says it.
  return (
    <>
      <RequirersList requirers={requirers} intro={t('uninstall.requiredBy', { count: requirers.length })} />
      <p data-deploy-waits="true">{t('uninstall.deployWaits')}</p>
    </>
  );
}
