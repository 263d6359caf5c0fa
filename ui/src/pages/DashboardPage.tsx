import { useEffect, useState } from 'react';
import { Link, useSearchParams } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatBytes, formatNumber, t } from '../i18n/i18n';
import { ACTIVE_STATES, activeDownloadCount } from '../library/downloadActions';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { IssueList } from '../library/IssueList';
import type { Reply } from '../ipc/commands';
import { deployPreviewFullSchema } from '../library/records';
import { useAction } from '../library/useAction';
import { useActiveGame, useGameActions } from '../library/useGameActions';
import { useDownloads } from '../library/useDownloads';
import { PageShell } from '../frame/PageShell';
import '../library/library.css';

function Counter({ label, value, to }: { label: string; value: number | null; to: string }) {
  return (
    <Link className="counter" to={to}>
      <span className="counter__value">{value == null ? '–' : formatNumber(value)}</span>
      <span className="counter__label">{label}</span>
    </Link>
  );
}

type DeployChange = Reply<'deploy_verify'>['changed'][number];

/** The active install at a glance: play, what a deploy would change, and the counters. */
export default function DashboardPage() {
  const { commands, adapter, jobs } = useRuntime();
  const { game, ...games } = useActiveGame();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const preview = useCommand('deploy_preview', undefined, { enabled: !!game });
  const mods = useCommand('mods_list', { query: { scope: 'mods' } }, { enabled: !!game });
  const updates = useCommand('updates_check', undefined, { enabled: signedIn });
  const downloads = useDownloads();
  const underWay = (downloads.data ?? []).filter((d) => ACTIVE_STATES.has(d.state));
  const actions = useGameActions();
  const verify = useAction();
  const [changed, setChanged] = useState<DeployChange[] | null>(null);
  // What Verify found is about the game folder as it was: a change of the library (an uninstall of a
  // deployed mod) or a deploy, undeploy or restore since then makes it out of date.
  useEffect(() => {
    const outdated = () => setChanged(null);
    const offs = [
      adapter.listen('library://changed', outdated),
      adapter.listen('job://finished', (p) => {
        const kind = jobs.get((p as { jobId?: string }).jobId ?? '')?.kind;
        if (kind === 'deploy' || kind === 'undeploy' || kind === 'restore') outdated();
      }),
    ];
    return () => offs.forEach((off) => off());
  }, [adapter, jobs]);
  // Restore vanilla asks first; the command palette sends the player here with the question open.
  const [params, setParams] = useSearchParams();
  const confirmRestore = params.get('confirm') === 'restore';
  const askRestore = (open: boolean) =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        if (open) next.set('confirm', 'restore');
        else next.delete('confirm');
        return next;
      },
      { replace: true },
    );
  const parsed = preview.data ? deployPreviewFullSchema.safeParse(preview.data) : null;
  const plan = parsed?.success ? parsed.data : null;
  const blockers = plan?.issues.filter((i) => i.severity === 'error') ?? [];
  // A deploy cut short whose pending journal is still there holds every deploy back: the start
  // settled what it could, and what is left (a journal no recovery can use, say) only Restore
  // vanilla settles.
  const interrupted = blockers.some((i) => i.code === 'recoveryPending');

  const runVerify = () =>
    void verify.run(async () => {
      const r = await commands.deploy_verify();
      setChanged(r.changed);
    });

  if (games.isPending) return <PageShell title={t('nav.dashboard')}><LoadingState /></PageShell>;
  if (games.isError) {
    return (
      <PageShell title={t('nav.dashboard')}>
        <ErrorState error={games.error} onRetry={() => void games.refetch()} />
      </PageShell>
    );
  }
  if (!game) {
    return (
      <PageShell title={t('nav.dashboard')}>
        <EmptyState title={t('dashboard.noGame')}>
          <Link className="button button--primary" to="/onboarding">
            {t('action.addGame')}
          </Link>
        </EmptyState>
      </PageShell>
    );
  }

  return (
    <PageShell title={t('nav.dashboard')}>
      <section className="hero" aria-labelledby="game-title">
        <div>
          <h2 id="game-title">{t('dashboard.game', { build: game.build.version ?? t('dashboard.unknownBuild') })}</h2>
          <p className="muted mono">{game.root}</p>
          <p data-running={game.running}>{game.running ? t('dashboard.running') : t('dashboard.notRunning')}</p>
        </div>
        <div className="row">
          <button type="button" className="button button--primary button--big" disabled={actions.playing || game.running} onClick={() => actions.startPlay('modded')}>
            {actions.playing ? t('dashboard.starting') : t('dashboard.playModded')}
          </button>
          <button type="button" className="button" disabled={actions.playing || game.running} onClick={() => actions.startPlay('clean')}>
            {t('dashboard.playClean')}
          </button>
        </div>
        {!!actions.playError && <ErrorNotice error={actions.playError} title={t('dashboard.playFailed')} onRetry={() => actions.startPlay('modded')} onDismiss={actions.clearPlayError} />}
      </section>

      <div className="counters">
        <Counter label={t('dashboard.mods')} value={mods.data?.counts.all ?? null} to="/mods" />
        <Counter label={t('dashboard.enabled')} value={mods.data?.counts.enabled ?? null} to="/mods" />
        <Counter label={t('dashboard.updates')} value={signedIn ? (updates.data?.filter((u) => u.updatePolicy !== 'never').length ?? null) : null} to="/updates" />
        <Counter label={t('dashboard.downloads')} value={downloads.data ? activeDownloadCount(downloads.data) : null} to="/downloads" />
      </div>

      {/* The downloads still under way, in the queue's order: those done, failed or cancelled are the downloads page's. */}
      {underWay.length > 0 && (
        <section className="section" aria-labelledby="dashboard-downloads">
          <h2 id="dashboard-downloads">{t('dashboard.downloads')}</h2>
          <ul className="downloads" aria-labelledby="dashboard-downloads">
            {underWay.map((d) => (
              <li key={d.id} className={`download download--${d.state}`} data-id={d.id} data-state={d.state}>
                <div className="download__head">
                  <strong>{d.name}</strong> <span className="muted">{d.version}</span>
                  <span className="chip">{t(`downloads.state.${d.state}`)}</span>
                </div>
                <span className="muted">{t('downloads.received', { received: formatBytes(d.receivedBytes), size: formatBytes(d.sizeBytes) })}</span>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section className="section" aria-labelledby="deploy-title">
        <div className="section__head">
          <h2 id="deploy-title">{t('dashboard.deploy')}</h2>
          <div className="row">
            <button type="button" className="button button--primary" disabled={actions.deploying || actions.restoring || actions.workBusy || game.running || blockers.length > 0} onClick={actions.deploy}>
              {actions.deploying ? t('dashboard.deploying') : t('dashboard.deployNow')}
            </button>
            {/* What Verify finds while a deploy or restore still changes the folder is out of date
                the moment that job ends, and would go with it: it waits for the job. */}
            <button type="button" className="button" disabled={verify.busy || actions.deploying || actions.restoring || actions.workBusy} onClick={runVerify}>
              {t('dashboard.verify')}
            </button>
            <button type="button" className="button button--danger" disabled={actions.restoring || actions.deploying || actions.workBusy || game.running} onClick={() => askRestore(true)}>
              {actions.restoring ? t('dashboard.restoring') : t('dashboard.restore')}
            </button>
          </div>
        </div>
        {preview.isPending && <LoadingState />}
        {preview.isError && <ErrorState error={preview.error} onRetry={() => void preview.refetch()} />}
        {plan && (
          <>
            <p data-up-to-date={plan.upToDate}>
              {plan.upToDate ? t('dashboard.upToDate') : t('dashboard.pending', { count: plan.add + plan.replace + plan.remove, add: plan.add, replace: plan.replace, remove: plan.remove })}{' '}
              {plan.conflicts.length > 0 && <Link to="/load-order">{t('dashboard.conflicts', { count: plan.conflicts.length })}</Link>}
            </p>
            {/* The player just pressed Play: a running game is no error, deploys simply wait for it. */}
            {game.running && <p role="status" data-deploy-waits="true">{t('dashboard.deployWaitsForGame')}</p>}
            {!game.running && plan.issues.length > 0 && <IssueList issues={plan.issues} />}
            {/* A deploy cut short refuses every deploy after it, and a journal no recovery can use
                stays until Restore vanilla sets it aside: without this line the player meets a
                refusal with no way out named. */}
            {!game.running && interrupted && (
              <p role="note" data-way-out="restore">
                {t('dashboard.interruptedWayOut')}
              </p>
            )}
          </>
        )}
        {!!actions.workError && <ErrorNotice error={actions.workError} />}
        {confirmRestore && (
          <ConfirmDialog
            danger
            title={t('dashboard.restoreTitle')}
            confirmLabel={t('dashboard.restore')}
            disabled={actions.restoring || actions.deploying || actions.workBusy || game.running}
            onClose={() => askRestore(false)}
            onConfirm={() => {
              askRestore(false);
              actions.restore();
            }}
          >
            <p>{t('dashboard.restoreBody', { root: game.root })}</p>
          </ConfirmDialog>
        )}
        {!!verify.error && <ErrorNotice error={verify.error} onRetry={runVerify} />}
        {changed && (
          <div role="status" className="verify">
            {changed.length === 0 ? (
              <p>{t('dashboard.verifyOk')}</p>
            ) : (
              <>
                <p>{t('dashboard.verifyChanged', { count: changed.length })}</p>
                <ul className="mono">
                  {/* Each difference with its kind: a changed or missing deployed file, or a file the deploy did not place. */}
                  {changed.slice(0, 50).map((c, i) => (
                    <li key={i} data-kind={c.kind}>
                      {c.path} <span className="chip">{t(`dashboard.change.${c.kind}`)}</span>
                    </li>
                  ))}
                </ul>
              </>
            )}
          </div>
        )}
      </section>
    </PageShell>
  );
}
