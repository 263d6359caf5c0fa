import { useCallback, useEffect, useSyncExternalStore } from 'react';
import { useQueries } from '@tanstack/react-query';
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
