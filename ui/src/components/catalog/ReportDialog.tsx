import { useId, useState } from 'react';
import { useRuntime } from '../../app/RuntimeContext';
import { t } from '../../i18n/i18n';
import type { MessageKey } from '../../i18n/en';
import { ErrorNotice } from '../ErrorNotice';
import { Dialog } from '../../library/Dialog';

export const REPORT_REASONS = ['malware', 'stolen', 'broken', 'nsfw', 'harassment', 'other'] as const;
export type ReportSubject = 'project' | 'version' | 'comment' | 'user';

/** Reports a project, a version, a comment or a user with one of the six reasons. */
export function ReportDialog({ subjectKind, subjectId, onClose }: { subjectKind: ReportSubject; subjectId: string; onClose: () => void }) {
  const { commands } = useRuntime();
  const [reason, setReason] = useState<string>('');
  const [details, setDetails] = useState('');
  const [state, setState] = useState<'idle' | 'busy' | 'sent'>('idle');
  const [error, setError] = useState<unknown>(null);
  const ids = { reason: useId(), details: useId() };
  const send = () => {
    setState('busy');
    setError(null);
    commands
      .social_report({ subjectKind, subjectId, reason, details: details.trim() || null })
      .then(() => setState('sent'))
      .catch((e: unknown) => {
        setError(e);
        setState('idle');
      });
  };
  if (state === 'sent') {
    return (
      <Dialog title={t('cat.report.title')} onClose={onClose}>
        <p role="status">{t('cat.report.sent')}</p>
        <div className="dialog__actions">
          <button type="button" className="button" onClick={onClose}>
            {t('cat.close')}
          </button>
        </div>
      </Dialog>
    );
  }
  return (
    <Dialog title={t('cat.report.title')} onClose={onClose}>
      <fieldset className="fieldset">
        <legend id={ids.reason}>{t('cat.report.reason')}</legend>
        {REPORT_REASONS.map((r) => (
          <label key={r} className="radio">
            <input type="radio" name="report-reason" value={r} checked={reason === r} onChange={() => setReason(r)} />
            {t(`cat.report.reason.${r}` as MessageKey)}
          </label>
        ))}
      </fieldset>
      <label htmlFor={ids.details}>{t('cat.report.details')}</label>
      <textarea id={ids.details} className="input" rows={3} maxLength={2000} value={details} onChange={(e) => setDetails(e.target.value)} />
      {error != null && <ErrorNotice error={error} onRetry={send} />}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={onClose}>
          {t('cat.cancel')}
        </button>
        <button type="button" className="button button--danger" disabled={!reason || state === 'busy'} onClick={send}>
          {t('cat.report.send')}
        </button>
      </div>
    </Dialog>
  );
}
