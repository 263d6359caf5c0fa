import { useEffect, useState } from 'react';
import { useJobs, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { isCancelled } from '../ipc/errors';
import { t } from '../i18n/i18n';
import type { JobView } from '../state/jobs';
import { jobTitle, outcomeAnnounced } from '../state/jobTitle';

/** How long a job that ended well stays in the tray. */
export const DONE_SHOWN_MS = 4000;
/** At most this many ended jobs are shown, the newest; running ones always are. */
export const ENDED_SHOWN = 3;

/**
 * The jobs the tray shows: every running one; a failure until it is dismissed; a success for a few
 * seconds, unless it is an automatic deploy's, which leaves the tray quietly. Of the ended ones only
 * the newest few.
 */
export function trayJobs(jobs: readonly JobView[], now: number): JobView[] {
  const running = jobs.filter((j) => j.status === 'running');
  const ended = jobs
    .filter((j) => j.status === 'failed' || (j.status === 'ok' && outcomeAnnounced(j) && now - (j.endedAt ?? 0) < DONE_SHOWN_MS))
    .sort((a, b) => (b.endedAt ?? 0) - (a.endedAt ?? 0))
    .slice(0, ENDED_SHOWN);
  return [...running, ...ended];
}

/** Running and ended jobs: a bar (indeterminate while the total is 0), then the outcome. */
export function JobsTray() {
  const all = useJobs();
  const { jobs: store } = useRuntime();
  const [now, setNow] = useState(() => Date.now());
  // Wakes when the next success is due to leave the tray.
  const nextDue = Math.min(...all.filter((j) => j.status === 'ok' && j.endedAt != null && now - j.endedAt < DONE_SHOWN_MS).map((j) => j.endedAt! + DONE_SHOWN_MS));
  useEffect(() => {
    if (!Number.isFinite(nextDue)) return;
    const timer = setTimeout(() => setNow(Date.now()), Math.max(0, nextDue - Date.now()) + 20);
    return () => clearTimeout(timer);
  }, [nextDue]);
  // A job that just ended is measured against the current time, not that of the last wake.
  useEffect(() => setNow(Date.now()), [all]);
  const jobs = trayJobs(all, now);
  const shown = jobs.length > 0;
  if (!shown) return null;
  return (
    <section className="jobs" aria-label={t('jobs.title')}>
      <ul className="jobs__list">
        {jobs.map((job) => (
          <li key={job.jobId} className={`job job--${job.status}`} data-job-id={job.jobId}>
            <div className="job__head">
              <span className="job__title">{jobTitle(job)}</span>
              {job.status !== 'running' && (
                <button type="button" className="button button--quiet" onClick={() => store.dismiss(job.jobId)}>
                  {t('jobs.dismiss')}
                </button>
              )}
            </div>
            {job.status === 'running' && (
              <>
                <progress
                  className="job__bar"
                  aria-label={jobTitle(job)}
                  {...(job.total > 0 ? { max: job.total, value: job.done } : {})}
                />
                <span className="job__message">{job.message}</span>
              </>
            )}
            {job.status === 'ok' && <span className="job__outcome">{t('jobs.done')}</span>}
            {/* A job the player cancelled (its download, say) ended as asked: no failure to report. */}
            {job.status === 'failed' &&
              (!job.error ? (
                <span className="job__outcome">{t('jobs.failed')}</span>
              ) : isCancelled(job.error) ? (
                <span className="job__outcome">{t('jobs.cancelled')}</span>
              ) : (
                <ErrorNotice error={job.error} {...(job.retry ? { onRetry: job.retry } : {})} />
              ))}
          </li>
        ))}
      </ul>
    </section>
  );
}
