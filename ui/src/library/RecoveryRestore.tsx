import { useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import { useAction, useJob } from './useAction';

/**
 * Restoring the vanilla game works without a library: the recovery screen offers it while
 * unfinished deploys may have left mods in the game folder.
 */
export function RecoveryRestore() {
  const { commands, jobs } = useRuntime();
  const action = useAction();
  const [jobId, setJobId] = useState<string | null>(null);
  const job = useJob(jobId);
  const restore = () =>
    void action.run(async () => {
      const { jobId: id } = await commands.restore_vanilla();
      jobs.started(id, t('jobs.kind.restore'), { kind: 'restore' });
      setJobId(id);
    });
  const running = job?.status === 'running' || (jobId !== null && !job);
  return (
    <div className="recovery__restore">
      <button type="button" className="button" disabled={running || action.busy} onClick={restore}>
        {running ? t('tray.restoring') : t('dashboard.restore')}
      </button>
      {job?.status === 'ok' && <p role="status">{t('recovery.restored')}</p>}
      {job?.status === 'failed' && job.error && <ErrorNotice error={job.error} onRetry={restore} />}
      {!!action.error && <ErrorNotice error={action.error} onRetry={restore} />}
    </div>
  );
}
