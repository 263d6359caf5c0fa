import { useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState } from '../components/States';
import { formatBytes, formatDate, formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { ConfirmDialog } from '../library/ConfirmDialog';
import { Dialog } from '../library/Dialog';
import { queryKey } from '../state/queryKeys';
import { statusLabel } from './labels';
import { MarkdownPreview } from './MarkdownPreview';
import { fileRemovable, type DraftFile, type StudioVersion } from './pipeline';
import type { StudioProject } from './records';
import { UploadPanel, useExtraFiles, useUpload, VersionStatusView } from './VersionPipeline';

/** A version's name: "v" and its number, or "Unnamed draft" while it has none. */
export const versionName = (v: { version: string | null }) => (v.version ? t('studio.versions.label', { version: v.version }) : t('studio.versions.unnamed'));

/** The versions tab: every version with its state, files, uploads and pipeline, and its edits. */
export function ProjectVersions({ project }: { project: StudioProject }) {
  const versions = project.versions as StudioVersion[];
  if (versions.length === 0) return <EmptyState title={t('studio.versions.none')} />;
  return (
    <div className="studio-versions">
      <h2>{t('studio.versions.title')}</h2>
      <ul className="studio-version-list">
        {versions.map((v) => (
          <VersionCard key={v.id} project={project} version={v} />
        ))}
      </ul>
    </div>
  );
}

type Editing = 'edit' | 'yank' | { file: DraftFile } | null;

function VersionCard({ project, version: v }: { project: StudioProject; version: StudioVersion }) {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const upload = useUpload(v.id);
  const files = useExtraFiles() ? v.files : v.files.filter((f) => f.role === 'primary');
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState<Editing>(null);
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const id = useId();
  const uploading = !!upload && upload.state !== 'done' && upload.state !== 'failed';
  const projectKey = queryKey('studio_project_get', { projectId: project.id });
  const reload = () => Promise.all([queryClient.invalidateQueries({ queryKey: projectKey }), queryClient.invalidateQueries({ queryKey: queryKey('studio_projects_list') })]);

  const removeFile = (file: DraftFile) => {
    setEditing(null);
    setBusy(true);
    setError(null);
    commands
      .studio_version_file_remove({ versionId: v.id, fileId: file.id })
      .then(reload)
      .catch(setError)
      .finally(() => setBusy(false));
  };
  const name = versionName(v);
  return (
    <li className="studio-version" aria-labelledby={`${id}-name`}>
      <div className="studio-version__head">
        <h3 id={`${id}-name`}>{name}</h3>
        <span className={`studio-status studio-status--${v.status}`}>{statusLabel(v.status)}</span>
        <span className="muted">{t('studio.versions.channel', { channel: t(`studio.channel.${v.channel}` as MessageKey) })}</span>
      </div>
      <p className="studio-card__facts">
        <span>{t('studio.versions.created', { date: formatDate(v.createdAt) })}</span>
        {v.publishedAt && <span>{t('studio.versions.published', { date: formatDate(v.publishedAt) })}</span>}
        <span>{t('studio.downloads', { count: formatNumber(v.downloads) })}</span>
        {v.sizeBytes > 0 && <span>{formatBytes(v.sizeBytes)}</span>}
        <span>{v.gameBuilds ? t('studio.versions.builds', { builds: v.gameBuilds }) : t('studio.versions.anyBuild')}</span>
      </p>
      {v.yankReason && <p className="field-error">{t('studio.versions.yankReason', { reason: v.yankReason })}</p>}
      {v.changelog && <MarkdownPreview source={v.changelog} className="studio-changelog" />}
      {files && files.length > 0 && (
        <div>
          <h4>{t('studio.versions.files')}</h4>
          <ul className="studio-files">
            {files.map((f) => (
              <li key={f.id}>
                <span>{f.filename}</span>
                <span className="muted">{f.role === 'primary' ? t('studio.versions.package') : t('studio.versions.extraFile')}</span>
                <span className="muted">{formatBytes(f.sizeBytes)}</span>
                {f.scanStatus && <span className="muted">{t('studio.versions.scanStatus', { status: f.scanStatus })}</span>}
                {fileRemovable(v, f, uploading) && (
                  <button type="button" className="button button--quiet" disabled={busy} onClick={() => setEditing({ file: f })}>
                    {t('studio.versions.removeFile', { name: f.filename })}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
      {upload && <UploadPanel upload={upload} label={t('studio.upload.progress', { version: name })} />}
      <div className="row">
        <button type="button" className="button" aria-expanded={open} aria-controls={`${id}-pipeline`} onClick={() => setOpen((o) => !o)}>
          {t('studio.versions.pipeline')}
        </button>
        <button type="button" className="button" disabled={busy} onClick={() => setEditing('edit')}>
          {t('studio.versions.edit')}
        </button>
        {v.status === 'published' && (
          <button type="button" className="button button--danger" disabled={busy} onClick={() => setEditing('yank')}>
            {t('studio.versions.yank')}
          </button>
        )}
      </div>
      <div id={`${id}-pipeline`} hidden={!open}>
        {open && <VersionStatusView versionId={v.id} />}
      </div>
      {error != null && <ErrorNotice error={error} />}
      {editing === 'edit' && <EditVersionDialog version={v} onDone={reload} onClose={() => setEditing(null)} />}
      {editing === 'yank' && <YankDialog version={v} onDone={reload} onClose={() => setEditing(null)} />}
      {editing && typeof editing === 'object' && (
        <ConfirmDialog title={t('studio.versions.removeFile', { name: editing.file.filename })} confirmLabel={t('studio.members.remove')} danger onConfirm={() => removeFile(editing.file)} onClose={() => setEditing(null)}>
          <p>{t('studio.versions.removeFileConfirm', { name: editing.file.filename })}</p>
        </ConfirmDialog>
      )}
    </li>
  );
}

function EditVersionDialog({ version: v, onDone, onClose }: { version: StudioVersion; onDone: () => Promise<unknown>; onClose: () => void }) {
  const { commands } = useRuntime();
  const [changelog, setChangelog] = useState(v.changelog);
  const [builds, setBuilds] = useState(v.gameBuilds);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const id = useId();
  const save = () => {
    setBusy(true);
    setError(null);
    // Only what changed is sent: an absent member leaves that part of the version as it is.
    commands
      .studio_version_update({
        versionId: v.id,
        ...(changelog !== v.changelog ? { changelog } : {}),
        ...(builds.trim() !== v.gameBuilds ? { gameBuilds: builds.trim() } : {}),
      })
      .then(onDone)
      .then(onClose)
      .catch(setError)
      .finally(() => setBusy(false));
  };
  return (
    <Dialog
      title={t('studio.versions.editTitle', { version: versionName(v) })}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" disabled={busy} onClick={save}>
            {t('studio.versions.save')}
          </button>
        </>
      }
    >
      <div className="form">
        <label htmlFor={`${id}-changelog`}>{t('studio.versions.changelog')}</label>
        <textarea id={`${id}-changelog`} className="input" rows={6} value={changelog} onChange={(e) => setChangelog(e.target.value)} />
        <label htmlFor={`${id}-builds`}>{t('studio.versions.gameBuilds')}</label>
        <input id={`${id}-builds`} className="input" value={builds} aria-describedby={`${id}-hint`} onChange={(e) => setBuilds(e.target.value)} />
        <p id={`${id}-hint`} className="muted">
          {t('studio.versions.gameBuildsHint')}
        </p>
        {error != null && <ErrorNotice error={error} />}
      </div>
    </Dialog>
  );
}

function YankDialog({ version: v, onDone, onClose }: { version: StudioVersion; onDone: () => Promise<unknown>; onClose: () => void }) {
  const { commands } = useRuntime();
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const id = useId();
  // The bounds hold for the trimmed reason, counted in characters: no cap on what is typed, which
  // may carry blanks around it or characters of two UTF-16 units.
  const length = [...reason.trim()].length;
  const ok = length >= 3 && length <= 500;
  const yank = () => {
    setBusy(true);
    setError(null);
    commands
      .studio_version_yank({ versionId: v.id, reason: reason.trim() })
      .then(onDone)
      .then(onClose)
      .catch(setError)
      .finally(() => setBusy(false));
  };
  return (
    <ConfirmDialog title={t('studio.versions.yankTitle', { version: versionName(v) })} confirmLabel={t('studio.versions.yank')} danger disabled={busy || !ok} onConfirm={yank} onClose={onClose}>
      <p>{t('studio.versions.yankBody')}</p>
      <div className="form">
        <label htmlFor={`${id}-reason`}>{t('studio.versions.reason')}</label>
        <textarea id={`${id}-reason`} className="input" rows={3} value={reason} aria-describedby={`${id}-rule`} onChange={(e) => setReason(e.target.value)} />
        <p id={`${id}-rule`} className="muted">
          {t('studio.versions.reasonRule')}
        </p>
      </div>
      {error != null && <ErrorNotice error={error} />}
    </ConfirmDialog>
  );
}
