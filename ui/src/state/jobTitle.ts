import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import type { JobView } from './jobs';

/**
 * What a job is called in the tray and on the desktop. Jobs the page starts carry their own title;
 * a deploy that comes without one is the automatic deploy after a change of the library, which the
 * player did not start and should know why it ran.
 */
export function jobTitle(job: JobView): string {
  if (job.title) return job.title;
  if (job.kind === 'deploy') return t('jobs.kind.autoDeploy');
  if (job.kind) return t(`jobs.kind.${job.kind}` as MessageKey);
  return t(job.status === 'failed' ? 'jobs.failed' : 'jobs.working');
}
