import { useCallback, useEffect, useState } from 'react';
import { useSearchParams } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatBytes, formatDate, t } from '../i18n/i18n';
import { AppUpdateDialog } from '../library/AppUpdateDialog';
import { toggled } from '../library/hooks';
import { useAction, useRefreshLibrary } from '../library/useAction';
import { useApplyUpdates } from '../library/useApplyUpdates';
import { toIpcError } from '../ipc/errors';
import { PageShell } from '../frame/PageShell';
import '../library/library.css';

type Policy = 'auto' | 'notify' | 'never';

function Revocations() {
  const { commands } = useRuntime();
  const list = useCommand('revocations_list');
  const action = useAction();
  const inForce = (list.data ?? []).filter((r) => !r.withdrawnAt);
  // A withdrawn revocation is news only while nothing is in force: the warnings come first. The
  // withdrawn ones make one notice, dismissed together.
  const reinstated = inForce.length ? [] : (list.data ?? []).filter((r) => r.withdrawnAt);
  if (list.isError) return <ErrorState error={list.error} onRetry={() => void list.refetch()} />;
  if (!inForce.length && !reinstated.length) return null;
  return (
    <section className="section" id="revoked" aria-labelledby="revoked-title">
      <h2 id="revoked-title">{t('revoked.title')}</h2>
      {!!action.error && <ErrorNotice error={action.error} />}
      <ul className="cards">
        {inForce.map((r) => (
          <li key={r.versionId} className={`card card--${r.severity === 'low' ? 'warn' : 'danger'}`} data-revoked={r.ref}>
            <strong>
              {r.name} {r.version}
            </strong>
            <span className="chip chip--danger">{t(`revoked.severity.${r.severity}`)}</span>
            <p>{r.reason}</p>
            <span className="muted">{t('revoked.at', { date: formatDate(r.revokedAt) })}</span>
            <button type="button" className="button button--danger" disabled={action.busy} onClick={() => void action.run(() => commands.mods_uninstall({ refs: [r.ref] }))}>
              {t('revoked.remove', { name: r.name })}
            </button>
          </li>
        ))}
        {reinstated.length > 0 && (
          <li className="card" data-reinstated-notice>
            <ul className="reinstated__list">
              {reinstated.map((r) => (
                <li key={r.versionId} data-reinstated={r.ref}>
                  {t('revoked.reinstated', { name: r.name, version: r.version })}
                </li>
              ))}
            </ul>
            <button
              type="button"
              className="button button--quiet"
              disabled={action.busy}
              onClick={() =>
                void action.run(async () => {
                  await commands.revocations_dismiss({ versionIds: reinstated.map((r) => r.versionId) });
                  await list.refetch();
                })
              }
            >
              {t('notice.dismiss')}
            </button>
          </li>
        )}
      </ul>
    </section>
  );
}

function ProgramUpdate() {
  const status = useCommand('app_update_status', undefined, { staleTime: Infinity });
  const [open, setOpen] = useState(false);
  return (
    <section className="section" aria-labelledby="program-title">
      <h2 id="program-title">{t('appUpdate.section')}</h2>
      <p>{status.data ? t('appUpdate.current', { version: status.data.currentVersion }) : ''}</p>
      <button type="button" className="button" onClick={() => setOpen(true)}>
        {t('appUpdate.check')}
      </button>
      {open && <AppUpdateDialog onClose={() => setOpen(false)} />}
    </section>
  );
}

/** Mod updates on offer, revoked versions still installed, and the program's own update. */
export default function UpdatesPage() {
  const { commands } = useRuntime();
  const updates = useCommand('updates_check');
  // The mods from the catalogue: only those have updates to look for. A library of mods from
  // files only is told so, not that its mods are up to date.
  const fromCatalogue = useCommand('mods_list', { query: { scope: 'mods', source: 'platform' } });
  const filesOnly = !!fromCatalogue.data && fromCatalogue.data.counts.all === 0 && fromCatalogue.data.total > 0;
  const apply = useApplyUpdates();
  const policy = useAction();
  const refreshLibrary = useRefreshLibrary();
  const [chosen, setChosen] = useState<Set<string>>(new Set());
  const items = updates.data ?? [];
  // A pinned mod's update is shown, not offered: only the others can be chosen.
  const choosable = items.filter((u) => u.policy !== 'pinned');
  const picked = choosable.filter((u) => chosen.has(u.ref));
  const toggle = (ref: string) => setChosen((s) => toggled(s, ref));
  // A check the player asked for says what it found, also when nothing changed on the page.
  const [checked, setChecked] = useState<{ at: Date; count: number } | null>(null);
  const { refetch } = updates;
  const check = useCallback(async () => {
    setChecked(null);
    const answer = await refetch();
    if (answer.data && !answer.isError) setChecked({ at: new Date(), count: answer.data.length });
  }, [refetch]);
  // "Check for updates" from the command palette comes here with ?check.
  const [params, setParams] = useSearchParams();
  const asked = params.has('check');
  useEffect(() => {
    if (!asked) return;
    setParams((p) => {
      const next = new URLSearchParams(p);
      next.delete('check');
      return next;
    }, { replace: true });
    void check();
  }, [asked, check, setParams]);
  // Checking needs an account: signed out there is no check to run, only the sign-in that allows it.
  const needsSignIn = updates.isError && toIpcError(updates.error).code === 'NOT_SIGNED_IN';
  return (
    <PageShell title={t('nav.updates')}>
      {!needsSignIn && (
        <div className="toolbar">
          <button type="button" className="button" disabled={updates.isFetching} onClick={() => void check()}>
            {updates.isFetching ? t('updates.checking') : t('updates.check')}
          </button>
          {choosable.length > 0 && (
            <button
              type="button"
              className="button button--quiet"
              onClick={() => setChosen(picked.length === choosable.length ? new Set() : new Set(choosable.map((u) => u.ref)))}
            >
              {picked.length === choosable.length ? t('updates.selectNone') : t('updates.selectAll')}
            </button>
          )}
          <button
            type="button"
            className="button button--primary"
            disabled={picked.length === 0 || apply.busy}
            onClick={() => {
              apply.apply(picked.map((u) => ({ ref: u.ref, name: u.name, codeConsent: u.codeConsent })));
              setChosen(new Set());
            }}
          >
            {t('updates.apply', { count: picked.length })}
          </button>
        </div>
      )}
      {checked && !updates.isFetching && (
        <p role="status" data-checked="true">
          {t('updates.checked', { count: checked.count, time: checked.at.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }) })}
        </p>
      )}
      {!!apply.error && <ErrorNotice error={apply.error} />}
      {!!policy.error && <ErrorNotice error={policy.error} />}
      {updates.isPending && <LoadingState />}
      {updates.isError &&
        (needsSignIn ? (
          <div className="state state--error">
            <ErrorNotice error={updates.error} message={t('updates.signInFirst')} />
          </div>
        ) : (
          <ErrorState error={updates.error} onRetry={() => void check()} />
        ))}
      {/* A check that failed found nothing out: the last answer's "up to date" would be a guess. */}
      {updates.data && !updates.isError && items.length === 0 && <EmptyState title={t(filesOnly ? 'updates.filesOnly' : 'updates.none')} />}
      {items.length > 0 && (
        <ul className="updates">
          {items.map((u) => (
            <li key={u.ref} className="update" data-ref={u.ref}>
              <input
                type="checkbox"
                aria-label={t('updates.choose', { name: u.name })}
                checked={u.policy !== 'pinned' && chosen.has(u.ref)}
                disabled={u.policy === 'pinned'}
                onChange={() => toggle(u.ref)}
              />
              <div className="update__main">
                <strong>{u.name}</strong>{' '}
                <span className="muted">
                  {u.from} → {u.to} · {formatBytes(u.sizeBytes)} · {formatDate(u.publishedAt)}
                </span>
                {u.policy === 'pinned' && <> <span className="chip">{t('mods.pinned')}</span></>}
                {!u.compatible && <> <span className="chip chip--warn">{t('compat.incompatible')}</span></>}
                {u.codeConsent && <> <span className="chip chip--info">{t('trust.code')}</span></>}
                {u.changelogExcerpt && <p className="notes">{u.changelogExcerpt}</p>}
              </div>
              <label className="field">
                <span>{t('updates.policy')}</span>
                <select
                  value={u.updatePolicy ?? (u.policy === 'pinned' ? 'never' : u.policy)}
                  disabled={policy.busy}
                  onChange={(e) => {
                    const p = e.target.value as Policy;
                    void policy.run(async () => {
                      await commands.mod_set_update_policy({ modRef: u.ref, policy: p });
                      refreshLibrary();
                    });
                  }}
                >
                  {(['auto', 'notify', 'never'] as const).map((p) => (
                    <option key={p} value={p}>
                      {t(`policy.${p}`)}
                    </option>
                  ))}
                </select>
              </label>
            </li>
          ))}
        </ul>
      )}
      <Revocations />
      <ProgramUpdate />
      {apply.dialog}
    </PageShell>
  );
}
