import { useCallback, useState } from 'react';
import { useQueries } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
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

/**
 * What the requirement checks say of mods just enabled, by mod: asked once they are enabled, so the
 * page can say it beside each of them rather than only in the deploy preview.
 */
export function useRequirementReports() {
  const { commands } = useRuntime();
  const [reports, setReports] = useState<Record<string, UnmetRequirement[]>>({});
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
    [commands],
  );
  const forget = useCallback((refs: string[]) => setReports((r) => Object.fromEntries(Object.entries(r).filter(([k]) => !refs.includes(k)))), []);
  return { reports, check, forget };
}

/**
 * Before mods are uninstalled: the enabled mods of the active profile that require them, which the
 * uninstall would leave without what they need.
 */
export function RequirersNotice({ refs }: { refs: string[] }) {
  const { commands } = useRuntime();
  const order = useCommand('load_order_get', undefined, { staleTime: 0 });
  const others = (order.data?.entries ?? []).filter((e) => e.enabled && !refs.includes(e.ref));
  const details = useQueries({
    queries: others.map((e) => ({
      queryKey: queryKey('mod_get', { modRef: e.ref }),
      queryFn: () => commands.mod_get({ modRef: e.ref }),
    })),
  });
  const needing: { name: string; needs: string[] }[] = [];
  details.forEach((q, i) => {
    if (!q.data) return;
    const detail = asModDetail(q.data);
    const needs = detail.dependencies.filter((d) => d.relation === 'required' && refs.includes(d.ref)).map((d) => d.name);
    if (needs.length > 0) needing.push({ name: others[i]!.name, needs });
  });
  if (needing.length === 0) return null;
  return (
    <div className="notice" role="status" data-notice="required-by">
      <p>{t('uninstall.requiredBy', { count: needing.length })}</p>
      <ul>
        {needing.map((n) => (
          <li key={n.name}>{t('uninstall.needs', { name: n.name, needs: n.needs.join(', ') })}</li>
        ))}
      </ul>
    </div>
  );
}
