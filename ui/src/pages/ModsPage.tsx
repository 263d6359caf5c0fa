import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Link, useSearchParams } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { CreatorName } from '../components/catalog/ModCard';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { IpcError } from '../ipc/errors';
import type { LibraryMod, ModsListResponse } from '../ipc/schemas';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { toggled, useDebounced } from '../library/hooks';
import { InstallDialog } from '../library/InstallDialog';
import { LegacyWizard } from '../library/LegacyWizard';
import { ModDetailPane } from '../library/ModDetailPane';
import { ModMenu } from '../library/ModMenu';
import { buildModsQuery, DEFAULT_FILTERS, type ModsFilters } from '../library/modsQuery';
import { asEnableCheck, asWizard, deployPreviewFullSchema, type EnableConflict, type WizardSession } from '../library/records';
import { TrustBadges } from '../library/TrustBadges';
import { useAction, useStartJob } from '../library/useAction';
import { useModNames } from '../library/modNames';
import { nameKey, sharedNames, sourceChip, useSameNames } from '../library/sameNames';
import { lackingRequirement, useRequirementReports } from '../library/requirements';
import { VirtualList } from '../library/VirtualList';
import { queryKey } from '../state/queryKeys';
import { PageShell } from '../frame/PageShell';

const ROW_HEIGHT = 56;

const isSignInNeeded = (e: unknown) => e instanceof IpcError && e.code === 'NOT_SIGNED_IN';
const TABS = ['all', 'enabled', 'disabled', 'updates'] as const;
const SORTS = ['updated', 'name', 'installed', 'size', 'loadOrder'] as const;

/**
 * The enable check's pairs, then one `mods_set_enabled` with every ref once the user agrees; then
 * what the requirement checks say of the mods now enabled (and of those they were said of before,
 * which an enabled requirement may have satisfied), shown beside each of them. Disabling asks
 * nothing: the mods are disabled at once.
 */
function useEnable() {
  const { commands } = useRuntime();
  const action = useAction();
  const requirements = useRequirementReports();
  const [pending, setPending] = useState<{ refs: string[]; conflicts: EnableConflict[] } | null>(null);
  const { check, forget, reports } = requirements;
  const enableNow = useCallback(
    async (refs: string[]) => {
      await commands.mods_set_enabled({ refs, enabled: true });
      await check([...new Set([...refs, ...Object.keys(reports)])]);
    },
    [commands, check, reports],
  );
  const disableNow = useCallback(
    async (refs: string[]) => {
      await commands.mods_set_enabled({ refs, enabled: false });
      forget(refs);
    },
    [commands, forget],
  );
  const set = useCallback(
    (refs: string[], enabled: boolean) =>
      void action.run(async () => {
        if (!enabled) {
          await disableNow(refs);
          return;
        }
        let conflicts: EnableConflict[] = [];
        try {
          conflicts = asEnableCheck(await commands.mods_enable_check({ refs })).conflicts;
        } catch {
          conflicts = []; // the check is advice: without it the mods are enabled as asked
        }
        if (conflicts.length) setPending({ refs, conflicts });
        else await enableNow(refs);
      }),
    [action, commands, enableNow, disableNow],
  );
  const dialog = pending && (
    <ConfirmDialog
      title={t('enable.title')}
      confirmLabel={t('enable.anyway')}
      disabled={action.busy}
      onClose={() => setPending(null)}
      onConfirm={() => {
        const { refs } = pending;
        setPending(null);
        void action.run(() => enableNow(refs));
      }}
    >
      <ul className="enable-pairs">
        {pending.conflicts.map((c) => (
          <li key={`${c.ref}|${c.with}`} data-pair={`${c.ref}|${c.with}`}>
            {c.reason}
          </li>
        ))}
      </ul>
    </ConfirmDialog>
  );
  return { set, dialog, error: action.error, busy: action.busy, reports, check };
}

function LoaderBanner({ onInstall }: { onInstall: (id: string, name: string) => void }) {
  const loaders = useCommand('loaders_list');
  const rank = (s: string) => (s === 'unsupported' ? 0 : s === 'missing' ? 1 : 2);
  const shown = (loaders.data ?? [])
    .filter((l) => l.status === 'unsupported' || l.status === 'missing')
    .sort((a, b) => rank(a.status) - rank(b.status) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))[0];
  if (!shown) return null;
  const label = shown.status === 'unsupported' ? 'loader.getSupported' : shown.installedVersion ? 'loader.update' : 'loader.install';
  return (
    <div className="banner banner--warn" role="status" data-banner="loader">
      <span>
        {t(shown.status === 'unsupported' ? 'loader.unsupported' : 'loader.missing', {
          name: shown.name,
          count: shown.requiredBy.length,
          range: shown.supportedRange ?? '',
        })}
      </span>
      {!shown.unmanaged && (
        <button type="button" className="button" onClick={() => onInstall(shown.id, shown.name)}>
          {t(label)}
        </button>
      )}
    </div>
  );
}

export default function ModsPage() {
  const { commands, adapter } = useRuntime();
  const startJob = useStartJob();
  const [params, setParams] = useSearchParams();
  const [filters, setFilters] = useState<ModsFilters>(DEFAULT_FILTERS);
  const q = useDebounced(filters.q, 200);
  const query = buildModsQuery({ ...filters, q });
  const list = useQuery<ModsListResponse, IpcError>({
    queryKey: queryKey('mods_list', { query }),
    queryFn: () => commands.mods_list({ query }),
    placeholderData: keepPreviousData,
  });
  const conflicts = useCommand('conflicts_get');
  const inConflict = useMemo(() => {
    const s = new Set<string>();
    for (const c of conflicts.data ?? []) {
      s.add(c.winner);
      c.losers.forEach((l) => s.add(l));
    }
    return s;
  }, [conflicts.data]);
  // The set of mods the file conflicts name also filters the list, on the page alone: the query
  // the library answers knows no such filter, so the tabs still count every mod they list.
  const [onlyConflicts, setOnlyConflicts] = useState(false);
  const [categories, setCategories] = useState<string[]>([]);
  useEffect(() => {
    const seen = new Set(categories);
    let grew = false;
    for (const m of list.data?.items ?? []) {
      for (const c of m.categories) {
        if (seen.has(c)) continue;
        seen.add(c);
        grew = true;
      }
    }
    if (grew) setCategories([...seen].sort());
  }, [list.data, categories]);

  const [selected, setSelected] = useState<Set<string>>(new Set());
  const focusRef = params.get('focus');
  const [detail, setDetail] = useState<string | null>(focusRef);
  useEffect(() => {
    if (focusRef) setDetail(focusRef);
  }, [focusRef]);
  const enable = useEnable();
  const action = useAction();
  const [confirmUninstall, setConfirmUninstall] = useState<string[] | null>(null);
  const [loaderPlan, setLoaderPlan] = useState<{ id: string; name: string } | null>(null);
  const [wizard, setWizard] = useState<WizardSession | null>(null);

  // The pick and the install it leads to are one action: the install is not a second action
  // started while the pick's still counts as running (which would return at once and do nothing).
  const install = useCallback(
    async (path: string) => {
      const answer = await commands.install_file({ path });
      if ('jobId' in answer && typeof answer.jobId === 'string') startJob(answer.jobId, t('mods.installFileJob'), { kind: 'install' });
      else setWizard(asWizard(answer));
    },
    [commands, startJob],
  );
  // Installing needs an account: signed out, the page says so before the file chooser opens. One
  // notice says it: the press's own, which names what was asked, in place of the list's.
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const listError = list.error;
  const signInFirst = useCallback(() => {
    const state = auth.data?.state;
    if (!state || state === 'signedIn' || state === 'offlineGrace') return;
    throw new IpcError('NOT_SIGNED_IN', t('mods.installFileSignIn'));
  }, [auth.data?.state]);
  const installPath = useCallback(
    (path: string) =>
      void action.run(async () => {
        signInFirst();
        await install(path);
      }),
    [action, install, signInFirst],
  );
  const pickFile = () =>
    void action.run(async () => {
      signInFirst();
      // 7z and RAR files can be picked too: the install answers them with how to repack them.
      const path = await commands.pick_file({ extensions: ['qorv', 'zip', '7z', 'rar'] });
      if (path) await install(path);
    });
  // Signed in since, the press's sign-in notice has done its work.
  const state = auth.data?.state;
  // A mod that needs one the profile lacks says so beside it from the start (one just installed
  // from a file, say), not only once it was switched on here: the mods the deploy's checks name
  // are asked about whenever the preview changed, and so are those said of before that it no
  // longer names (what they needed may have been installed since).
  const preview = useCommand('deploy_preview', undefined, { enabled: state === 'signedIn' || state === 'offlineGrace' });
  const previewSeen = useRef<unknown>(null);
  const { check: checkNeeds, reports: needReports } = enable;
  useEffect(() => {
    if (!preview.data || previewSeen.current === preview.data) return;
    previewSeen.current = preview.data;
    const parsed = deployPreviewFullSchema.safeParse(preview.data);
    if (!parsed.success) return;
    const lacking = [...new Set(parsed.data.issues.flatMap((i) => lackingRequirement(i.message)?.ref ?? []))];
    const said = Object.keys(needReports).filter((ref) => (needReports[ref] ?? []).length > 0 && !lacking.includes(ref));
    const asked = [...lacking.filter((ref) => !(ref in needReports)), ...said];
    if (asked.length) void checkNeeds(asked);
  }, [preview.data, needReports, checkNeeds]);
  const actionError = isSignInNeeded(action.error) && (state === 'signedIn' || state === 'offlineGrace') ? null : action.error;
  const listSaidAbove = isSignInNeeded(listError) && isSignInNeeded(actionError);
  // The press is answered where it was made: the keyboard goes on to the notice's Sign in.
  const actionNotice = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (isSignInNeeded(actionError)) actionNotice.current?.querySelector<HTMLElement>('.error-notice button')?.focus();
  }, [actionError]);
  useEffect(
    () =>
      adapter.onFileDrop((paths) => {
        // The package among the dropped paths, else the first one: the install's own check then
        // says why that file cannot be installed (a .7z or .rar archive, say).
        const file = paths.find((p) => /\.(qorv|zip)$/iu.test(p)) ?? paths[0];
        if (file) installPath(file);
      }),
    [adapter, installPath],
  );

  const set = (patch: Partial<ModsFilters>) => setFilters((f) => ({ ...f, ...patch }));
  const listed = useMemo(() => list.data?.items ?? [], [list.data]);
  const items = useMemo(() => (onlyConflicts ? listed.filter((m) => inConflict.has(m.ref)) : listed), [listed, onlyConflicts, inConflict]);
  const counts = list.data?.counts;
  // Mods that share a name (one from a file, one from the catalogue, say) say where each came from.
  const twins = useMemo(() => sharedNames(listed), [listed]);
  const sameNames = useSameNames();
  const needNames = useModNames([...new Set(Object.values(enable.reports).flatMap((needs) => needs.map((n) => n.ref)))]);
  const toggleSelect = (ref: string) => setSelected((s) => toggled(s, ref));
  const selectedRefs = [...selected];

  const row = (m: LibraryMod) => (
    <div className={`mod-row${detail === m.ref ? ' mod-row--open' : ''}`} data-ref={m.ref}>
      <input type="checkbox" aria-label={t('mods.select', { name: m.name })} checked={selected.has(m.ref)} onChange={() => toggleSelect(m.ref)} />
      <button type="button" className="mod-row__name" onClick={() => setDetail(m.ref)} aria-expanded={detail === m.ref}>
        <strong>{m.name}</strong>
        <span className="muted">
          {m.version} · <CreatorName author={{ handle: m.author, verified: m.verifiedCreator ?? null }} />
        </span>
      </button>
      <span className="mod-row__marks">
        {twins.has(nameKey(m.name)) && (
          <span className="chip" data-mark="source">
            {sourceChip(m.source)}
          </span>
        )}
        {m.compat !== 'compatible' && <span className={`chip chip--${m.compat === 'incompatible' ? 'danger' : 'warn'}`}>{t(`compat.${m.compat}` as MessageKey)}</span>}
        {m.updateAvailable && <span className="chip chip--info">{t('mods.updateTo', { version: m.updateAvailable })}</span>}
        {m.pinned && <span className="chip">{t('mods.pinned')}</span>}
        {m.enabled &&
          (enable.reports[m.ref] ?? []).map((need) => {
            const name = needNames.get(need.ref) ?? need.name;
            return (
              <span key={need.ref} className="chip chip--warn mod-row__needs" data-mark="needs" data-needs={need.ref}>
                {t('mods.needs', { name, state: t(need.disabled ? 'mods.needsDisabled' : 'mods.needsMissing') })}
                {need.disabled && (
                  <button type="button" disabled={enable.busy} onClick={() => enable.set([need.ref], true)}>
                    {t('mods.enableNeeded', { name })}
                  </button>
                )}
                {/* Not installed: its page in the catalogue installs it (a mod from a file has none). */}
                {!need.disabled && !need.ref.startsWith('local/') && <Link to={`/mods/${need.ref}`}>{t('mods.getNeeded', { name })}</Link>}
              </span>
            );
          })}
        {inConflict.has(m.ref) && (
          <span className="chip chip--warn" data-mark="conflict">
            {t('mods.conflict')}
          </span>
        )}
        {/* A verified creator is marked on the author's name. */}
        <TrustBadges scanStatus={m.scanStatus} hasCode={m.hasCode} />
        {m.tags.slice(0, 3).map((tag) => (
          <span key={tag} className="tag">
            #{tag}
          </span>
        ))}
      </span>
      {/* One change runs at a time: the switches wait for it rather than take a click it would drop. */}
      <label className="switch">
        <input
          type="checkbox"
          role="switch"
          checked={m.enabled}
          disabled={enable.busy}
          aria-label={t('mods.enabledLabel', { name: m.name })}
          onChange={(e) => enable.set([m.ref], e.target.checked)}
        />
        <span className="switch__track" aria-hidden="true" />
      </label>
      <ModMenu mod={m} onRemoved={() => setDetail((d) => (d === m.ref ? null : d))} />
    </div>
  );

  return (
    <PageShell title={t('nav.mods')}>
      <LoaderBanner onInstall={(id, name) => setLoaderPlan({ id, name })} />
      <div className="toolbar">
        <input
          type="search"
          className="toolbar__search"
          aria-label={t('mods.search')}
          placeholder={t('mods.search')}
          value={filters.q}
          onChange={(e) => set({ q: e.target.value })}
        />
        <select aria-label={t('mods.source')} value={filters.source} onChange={(e) => set({ source: e.target.value as ModsFilters['source'] })}>
          {(['all', 'platform', 'local'] as const).map((s) => (
            <option key={s} value={s}>
              {t(`mods.source.${s}`)}
            </option>
          ))}
        </select>
        <select aria-label={t('mods.category')} value={filters.category} onChange={(e) => set({ category: e.target.value })}>
          <option value="all">{t('mods.allCategories')}</option>
          {categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <select aria-label={t('mods.sort')} value={filters.sort} onChange={(e) => set({ sort: e.target.value as ModsFilters['sort'] })}>
          {SORTS.map((s) => (
            <option key={s} value={s}>
              {t(`mods.sort.${s}`)}
            </option>
          ))}
        </select>
        {(onlyConflicts || inConflict.size > 0) && (
          <label className="toolbar__toggle">
            <input type="checkbox" checked={onlyConflicts} onChange={(e) => setOnlyConflicts(e.target.checked)} />
            {t('mods.onlyConflicts')}
          </label>
        )}
        <button type="button" className="button" disabled={action.busy} onClick={pickFile}>
          {t('mods.installFile')}
        </button>
      </div>
      <div className="tabs" role="tablist" aria-label={t('mods.status')}>
        {TABS.map((tab) => (
          <button
            key={tab}
            type="button"
            role="tab"
            aria-selected={filters.status === tab}
            className="tab"
            data-tab={tab}
            onClick={() => set({ status: tab })}
          >
            {t(`mods.tab.${tab}`)} <span className="tab__count">{counts ? formatNumber(counts[tab]) : '–'}</span>
          </button>
        ))}
      </div>
      {selected.size > 0 && (
        <div className="bulkbar" role="toolbar" aria-label={t('mods.bulk')}>
          <span>{t('mods.selected', { count: selected.size })}</span>
          <button type="button" className="button" disabled={enable.busy} onClick={() => enable.set(selectedRefs, true)}>
            {t('mods.enable')}
          </button>
          <button type="button" className="button" disabled={enable.busy} onClick={() => enable.set(selectedRefs, false)}>
            {t('mods.disable')}
          </button>
          <button type="button" className="button button--danger" disabled={action.busy} onClick={() => setConfirmUninstall(selectedRefs)}>
            {t('mods.uninstall')}
          </button>
          <button type="button" className="button button--quiet" onClick={() => setSelected(new Set())}>
            {t('mods.clearSelection')}
          </button>
        </div>
      )}
      {!!enable.error && <ErrorNotice error={enable.error} />}
      {!!actionError && (
        <div ref={actionNotice}>
          <ErrorNotice error={actionError} onPickAgain={pickFile} onDismiss={action.clear} />
        </div>
      )}
      <div className="mods-layout">
        <div className="mods-layout__list">
          {list.isPending && <LoadingState />}
          {list.isError && !listSaidAbove && <ErrorState error={list.error} onRetry={() => void list.refetch()} />}
          {list.data && items.length === 0 && (
            <EmptyState title={list.data.total === 0 ? t('mods.emptyLibrary') : t('mods.noMatch')}>
              {list.data.total === 0 && (
                <button type="button" className="button" disabled={action.busy} onClick={pickFile}>
                  {t('mods.installFile')}
                </button>
              )}
            </EmptyState>
          )}
          {items.length > 0 && (
            <VirtualList
              items={items}
              rowHeight={ROW_HEIGHT}
              label={t('mods.list')}
              keyOf={(m) => m.ref}
              row={row}
              className="mods-list"
              scrollTo={detail ? items.findIndex((m) => m.ref === detail) : null}
              busy={q !== filters.q || list.isFetching}
            />
          )}
        </div>
        {detail && (
          <ModDetailPane
            modRef={detail}
            onClose={() => {
              setDetail(null);
              if (focusRef) setParams({});
            }}
          />
        )}
      </div>
      {enable.dialog}
      {confirmUninstall && (
        <ConfirmDialog
          title={t('uninstall.title', { count: confirmUninstall.length })}
          confirmLabel={t('uninstall.confirm')}
          danger
          disabled={action.busy}
          onClose={() => setConfirmUninstall(null)}
          onConfirm={() => {
            const refs = confirmUninstall;
            setConfirmUninstall(null);
            void action.run(async () => {
              await commands.mods_uninstall({ refs });
              setSelected(new Set());
            });
          }}
        >
          <p>
            {t('uninstall.body', {
              names: confirmUninstall.map((r) => sameNames.named(r, listed.find((m) => m.ref === r)?.name ?? r)).join(', '),
            })}
          </p>
        </ConfirmDialog>
      )}
      {loaderPlan && (
        <InstallDialog
          title={t('loader.dialogTitle', { name: loaderPlan.name })}
          plan={() => commands.loader_install({ id: loaderPlan.id })}
          onClose={() => setLoaderPlan(null)}
        />
      )}
      {wizard && <LegacyWizard session={wizard} onClose={() => setWizard(null)} />}
    </PageShell>
  );
}
