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
  if (isAutomaticDeploy(job)) return t('jobs.kind.autoDeploy');
  if (job.kind) return t(`jobs.kind.${job.kind}` as MessageKey);
  return t(job.status === 'failed' ? 'jobs.failed' : 'jobs.working');
}

/**
 * A deploy the native side started by itself (no page started it, so it has no title). The player
 * did not ask for it: it is shown while it runs and when it fails, but its success is not announced.
 */
export function isAutomaticDeploy(job: JobView): boolean {
  return !job.title && job.kind === 'deploy';
}

/** Whether an ended job's outcome is told to the player (tray and desktop notice). */
export function outcomeAnnounced(job: JobView): boolean {
  return !(job.status === 'ok' && isAutomaticDeploy(job));
}
