import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, ErrorState, LoadingState } from '../components/States';
import { formatBytes, formatDate, t } from '../i18n/i18n';
import type { DownloadItem } from '../ipc/schemas';
import { ACTIVE_STATES, bulkAction, downloadActions, type DownloadAction } from '../library/downloadActions';
import { useAction } from '../library/useAction';
import { useDownloads } from '../library/useDownloads';
import { PageShell } from '../frame/PageShell';
import '../library/library.css';

const COMMAND = { pause: 'download_pause', resume: 'download_resume', retry: 'download_resume', cancel: 'download_cancel' } as const;

function Row({ item, run, busy }: { item: DownloadItem; run: (a: DownloadAction, id: string) => void; busy: boolean }) {
  const progress = item.sizeBytes > 0 ? { max: item.sizeBytes, value: Math.min(item.receivedBytes, item.sizeBytes) } : {};
  return (
    <li className={`download download--${item.state}`} data-id={item.id} data-state={item.state}>
      <div className="download__head">
        <strong>{item.name}</strong> <span className="muted">{item.version}</span>
        <span className="chip">{t(`downloads.state.${item.state}`)}</span>
      </div>
      {ACTIVE_STATES.has(item.state) && (
        <>
          <progress className="job__bar" aria-label={t('downloads.progressOf', { name: item.name })} {...progress} />
          <span className="muted">
            {t('downloads.received', { received: formatBytes(item.receivedBytes), size: formatBytes(item.sizeBytes) })}
            {item.state === 'downloading' && item.speedBps != null && ` · ${t('downloads.speed', { speed: formatBytes(item.speedBps) })}`}
          </span>
        </>
      )}
      {!ACTIVE_STATES.has(item.state) && (
        <span className="muted">
          {formatBytes(item.sizeBytes)} · {t('downloads.added', { date: formatDate(item.createdAt, true) })}
        </span>
      )}
      {item.state === 'failed' && item.error && <p className="download__error">{item.error}</p>}
      <div className="download__actions">
        {downloadActions(item.state).map((a) => (
          <button key={a} type="button" className={`button${a === 'cancel' ? ' button--quiet' : ''}`} data-action={a} disabled={busy} onClick={() => run(a, item.id)} aria-label={t(`downloads.${a}Label`, { name: item.name })}>
            {t(`downloads.${a}`)}
          </button>
        ))}
      </div>
    </li>
  );
}

/** The download queue: what is under way, then what ended. Every change arrives as an event. */
export default function DownloadsPage() {
  const { commands } = useRuntime();
  const list = useDownloads();
  const action = useAction();
  const run = (a: DownloadAction, id: string) => void action.run(() => commands[COMMAND[a]]({ id }));
  const items = list.data ?? [];
  const active = items.filter((d) => ACTIVE_STATES.has(d.state));
  const finished = items.filter((d) => !ACTIVE_STATES.has(d.state));
  const bulk = bulkAction(items);
  return (
    <PageShell title={t('nav.downloads')}>
      {!!action.error && <ErrorNotice error={action.error} />}
      {list.isPending && <LoadingState />}
      {list.isError && <ErrorState error={list.error} onRetry={() => void list.refetch()} />}
      {list.data && items.length === 0 && (
        <EmptyState title={t('downloads.empty')}>
          <p className="muted">{t('downloads.emptyHint')}</p>
        </EmptyState>
      )}
      {active.length > 0 && (
        <section className="section" aria-labelledby="dl-active">
          <div className="section__head">
            <h2 id="dl-active">{t('downloads.active')}</h2>
            {bulk && (
              <button type="button" className="button" disabled={action.busy} onClick={() =>
                  void action.run(async () => {
                    for (const id of bulk.ids) await commands[COMMAND[bulk.action]]({ id });
                  })
                }>
                {t(bulk.action === 'pause' ? 'downloads.pauseAll' : 'downloads.resumeAll')}
              </button>
            )}
          </div>
          <ul className="downloads" aria-busy={action.busy}>
            {active.map((d) => (
              <Row key={d.id} item={d} run={run} busy={action.busy} />
            ))}
          </ul>
        </section>
      )}
      {finished.length > 0 && (
        <section className="section" aria-labelledby="dl-finished">
          <h2 id="dl-finished">{t('downloads.finished')}</h2>
          <ul className="downloads" aria-busy={action.busy}>
            {finished.map((d) => (
              <Row key={d.id} item={d} run={run} busy={action.busy} />
            ))}
          </ul>
        </section>
      )}
    </PageShell>
  );
}
