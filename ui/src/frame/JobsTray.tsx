import { useJobs, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import type { JobView } from '../state/jobs';

const titleOf = (job: JobView) =>
  job.title ?? (job.kind ? t(`jobs.kind.${job.kind}` as MessageKey) : t(job.status === 'failed' ? 'jobs.failed' : 'jobs.working'));

/** Running and ended jobs: a bar (indeterminate while the total is 0), then the outcome. */
export function JobsTray() {
  const jobs = useJobs();
  const { jobs: store } = useRuntime();
  if (jobs.length === 0) return null;
  return (
    <section className="jobs" aria-label={t('jobs.title')}>
      <ul className="jobs__list">
        {jobs.map((job) => (
          <li key={job.jobId} className={`job job--${job.status}`} data-job-id={job.jobId}>
            <div className="job__head">
              <span className="job__title">{titleOf(job)}</span>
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
                  aria-label={titleOf(job)}
                  {...(job.total > 0 ? { max: job.total, value: job.done } : {})}
                />
                <span className="job__message">{job.message}</span>
              </>
            )}
            {job.status === 'ok' && <span className="job__outcome">{t('jobs.done')}</span>}
            {job.status === 'failed' &&
              (job.error ? <ErrorNotice error={job.error} {...(job.retry ? { onRetry: job.retry } : {})} /> : <span className="job__outcome">{t('jobs.failed')}</span>)}
          </li>
        ))}
      </ul>
    </section>
  );
}
