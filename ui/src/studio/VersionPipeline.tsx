import { useEffect, useState } from 'react';
import { useCommand, useRuntime, useSession } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { ErrorState, LoadingState } from '../components/States';
import { formatBytes, formatDate, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { sortIssues, uploadActions, uploadFill, type UploadState, type VersionStatus } from './pipeline';

const IN_PIPELINE = ['uploading', 'processing', 'in_review'];

/** Whether versions show and take extra files: hidden only when the service turns the flag off. */
export function useExtraFiles(): boolean {
  const flags = useCommand('app_info').data?.flags ?? {};
  return !('studioExtraFiles' in flags) || flags.studioExtraFiles === true;
}

/** The latest upload record of a version, from the publish reply or the last upload event. */
export function useUpload(versionId: string): UploadState | undefined {
  return useSession().uploads[versionId] as UploadState | undefined;
}

/** A version's uploads: the bar, the state, each file, and pause, resume and cancel. */
export function UploadPanel({ upload, label }: { upload: UploadState; label: string }) {
  const { commands } = useRuntime();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const fill = uploadFill(upload);
  const can = uploadActions(upload.state);
  const act = (command: 'studio_upload_pause' | 'studio_upload_resume' | 'studio_upload_cancel') => {
    setBusy(true);
    setError(null);
    commands[command]({ uploadId: upload.uploadId })
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const state = t(`studio.upload.state.${upload.state}` as MessageKey);
  return (
    <section className="studio-upload" aria-label={label} data-state={upload.state}>
      <div className="studio-upload__head">
        <progress
          className="studio-upload__bar"
          aria-label={label}
          max={1}
          {...(fill === null ? {} : { value: fill })}
          aria-valuetext={fill === null ? state : `${Math.round(fill * 100)}%`}
        />
        <span className="studio-upload__state">{state}</span>
        <span className="muted">{t('studio.upload.bytes', { sent: formatBytes(upload.sentBytes), total: formatBytes(upload.totalBytes) })}</span>
      </div>
      {upload.error && (
        <p className="field-error" role="alert">
          {upload.error}
        </p>
      )}
      {upload.files && upload.files.length > 0 && (
        <ul className="studio-upload__files">
          {upload.files.map((f) => (
            <li key={f.uploadId}>
              <span>{f.filename}</span>
              <span className="muted">{f.role === 'primary' ? t('studio.versions.package') : t('studio.versions.extraFile')}</span>
              <span>{t(`studio.upload.state.${f.state}` as MessageKey)}</span>
              <span className="muted">{t('studio.upload.bytes', { sent: formatBytes(f.sentBytes), total: formatBytes(f.totalBytes) })}</span>
              {f.error && <span className="field-error">{f.error}</span>}
            </li>
          ))}
        </ul>
      )}
      <div className="row">
        {can.pause && (
          <button type="button" className="button" disabled={busy} onClick={() => act('studio_upload_pause')}>
            {t('studio.upload.pause')}
          </button>
        )}
        {can.resume && (
          <button type="button" className="button" disabled={busy} onClick={() => act('studio_upload_resume')}>
            {t('studio.upload.resume')}
          </button>
        )}
        {can.cancel && (
          <button type="button" className="button button--quiet" disabled={busy} onClick={() => act('studio_upload_cancel')}>
            {t('studio.upload.cancel')}
          </button>
        )}
      </div>
      {error != null && <ErrorNotice error={error} />}
    </section>
  );
}

/** Issues as a list, errors first, each with the field or path it points at. */
export function IssueList({ issues, pathLabel }: { issues: readonly { severity: string; path: string; message: string }[]; pathLabel?: (path: string) => string }) {
  if (issues.length === 0) return <p className="muted">{t('studio.issues.none')}</p>;
  return (
    <ul className="studio-issues">
      {sortIssues(issues).map((issue, i) => (
        <li key={i} className={`studio-issue studio-issue--${issue.severity}`}>
          <strong>{t(issue.severity === 'error' ? 'studio.issue.error' : 'studio.issue.warning')}</strong>{' '}
          <code>{pathLabel ? pathLabel(issue.path) : issue.path || t('studio.issue.whole')}</code> {issue.message}
        </li>
      ))}
    </ul>
  );
}

/**
 * A version's way through upload, validation, scan, review and publication: the steps as a
 * timeline, the service's validation issues and the review. The scan shows as its step.
 */
export function VersionStatusView({ versionId }: { versionId: string }) {
  const query = useCommand('studio_version_status', { versionId });
  const status = query.data as VersionStatus | undefined;
  const moving = status ? IN_PIPELINE.includes(status.status) : false;
  const { refetch } = query;
  // Ask again now and then while the service still works on the version; events come in between.
  useEffect(() => {
    if (!moving) return;
    const timer = setInterval(() => void refetch(), 30_000);
    return () => clearInterval(timer);
  }, [moving, refetch]);
  if (query.isPending) return <LoadingState />;
  if (query.isError) return <ErrorState error={query.error} onRetry={() => void query.refetch()} />;
  if (!status) return null;
  return (
    <div className="studio-status-view">
      <ol className="studio-steps">
        {(status.steps ?? []).map((s, i) => (
          <li key={`${s.key}-${i}`} className={`studio-step studio-step--${s.state}`}>
            <span className="studio-step__name">{t(`studio.step.${s.key}` as MessageKey)}</span>
            <span>{t(`studio.stepState.${s.state}` as MessageKey)}</span>
            {s.state === 'done' && s.at && <span className="muted">{formatDate(s.at, true)}</span>}
            {s.message && <span>{s.message}</span>}
          </li>
        ))}
      </ol>
      {(status.validation ?? []).length > 0 && <IssueList issues={status.validation} />}
      {status.review && (
        <div>
          <strong>{t('studio.review.title')}: </strong>
          {status.review.decision ? t(`studio.review.${status.review.decision}` as MessageKey) : t('studio.review.none')}
          {status.review.note && <blockquote className="studio-review-note">{status.review.note}</blockquote>}
        </div>
      )}
    </div>
  );
}
