import { useEffect, useId, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { revealFirstError } from '../components/revealFirstError';
import { Dialog } from '../library/Dialog';
import { queryKey } from '../state/queryKeys';
import {
  channelsFor,
  EXTRA_FILE_EXTENSIONS,
  fileName,
  MAX_EXTRA_FILES,
  publishArgs,
  publishProblems,
  type PackageBuild,
  type PublishProblem,
  type ReleaseChannel,
  type UploadState,
} from './pipeline';
import type { StudioProject } from './records';
import { useExtraFiles } from './VersionPipeline';

function problemText(p: PublishProblem): string {
  switch (p.kind) {
    case 'changelog':
      return t('studio.publish.changelogShort');
    case 'gameBuilds':
      return t('studio.publish.buildsBlank');
    case 'tooManyFiles':
      return t('studio.publish.tooMany');
    case 'duplicateFile':
      return t('studio.publish.duplicate', { name: p.name });
    case 'fileType':
      return t('studio.publish.fileType', { name: p.name });
    case 'notNewer':
      return t('studio.publish.notNewer', { latest: p.latest });
    case 'channel':
      return t('studio.publish.channelBad');
  }
}

interface Props {
  project: StudioProject;
  pkg: PackageBuild;
  /** The game builds the package's manifest declares, the field's first value. */
  gameBuilds: string;
  onPublished: (upload: UploadState) => void;
  onClose: () => void;
}

/** The publish dialog: channel, changelog, game builds and extra files, checked before sending. */
export function PublishDialog({ project, pkg, gameBuilds: manifestBuilds, onPublished, onClose }: Props) {
  const { commands, session } = useRuntime();
  const queryClient = useQueryClient();
  const extraAllowed = useExtraFiles();
  const channels = channelsFor(pkg.version);
  const [channel, setChannel] = useState<ReleaseChannel>(channels[0]!);
  const [changelog, setChangelog] = useState('');
  const [gameBuilds, setGameBuilds] = useState(manifestBuilds);
  const [extraFiles, setExtraFiles] = useState<string[]>([]);
  const [tried, setTried] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const id = useId();
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error != null) revealFirstError(body.current);
  }, [error]);

  const form = { version: pkg.version, latest: project.latestVersion?.version ?? null, channel, changelog, gameBuilds, extraFiles: extraAllowed ? extraFiles : [] };
  const problems = publishProblems(form);
  // Problems with the files show at once; the texts only after a first try, so typing is not scolded.
  const shown = problems.filter((p) => tried || ['tooManyFiles', 'duplicateFile', 'fileType', 'notNewer'].includes(p.kind));
  // Each problem stands at what it is about: the channel, the changelog, the game builds, the files;
  // a package that is not newer than the latest version heads the form.
  const FILE_KINDS: PublishProblem['kind'][] = ['tooManyFiles', 'duplicateFile', 'fileType'];
  const problemsOf = (kinds: PublishProblem['kind'][]) => shown.filter((p) => kinds.includes(p.kind));
  const errorId = (where: string) => `${id}-${where}-error`;
  const problemLine = (where: string, kinds: PublishProblem['kind'][]) => {
    const list = problemsOf(kinds);
    return list.length > 0 ? (
      <p id={errorId(where)} className="field-error">
        {list.map(problemText).join(' ')}
      </p>
    ) : null;
  };
  const marks = (where: string, kinds: PublishProblem['kind'][], hint?: string) => {
    const bad = problemsOf(kinds).length > 0;
    const described = [bad ? errorId(where) : '', hint ?? ''].filter(Boolean).join(' ');
    return { ...(bad ? { 'aria-invalid': true as const } : {}), ...(described ? { 'aria-describedby': described } : {}) };
  };

  const addFile = () => {
    setError(null);
    commands
      .pick_file({ extensions: [...EXTRA_FILE_EXTENSIONS] })
      .then((path) => {
        if (path) setExtraFiles((files) => [...files, path]);
      })
      .catch(setError);
  };
  const publish = () => {
    setTried(true);
    if (problems.length > 0) {
      requestAnimationFrame(() => revealFirstError(body.current));
      return;
    }
    setBusy(true);
    setError(null);
    commands
      .studio_publish(publishArgs(project.id, pkg.path, form))
      .then((reply) => {
        const upload = reply as UploadState;
        // The upload runs from the moment it is registered: its own reports may reach the page
        // before this answer does, and they are newer than it.
        session.set((s) =>
          (s.uploads[upload.versionId] as UploadState | undefined)?.uploadId === upload.uploadId ? s : { ...s, uploads: { ...s.uploads, [upload.versionId]: upload } },
        );
        void queryClient.invalidateQueries({ queryKey: queryKey('studio_project_get', { projectId: project.id }) });
        void queryClient.invalidateQueries({ queryKey: queryKey('studio_projects_list') });
        onPublished(upload);
      })
      .catch(setError)
      .finally(() => setBusy(false));
  };

  return (
    <Dialog
      title={t('studio.publish.title', { version: pkg.version ?? '' })}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" disabled={busy} onClick={publish}>
            {t('studio.publish.send')}
          </button>
        </>
      }
    >
      <div className="form" ref={body}>
        {problemsOf(['notNewer']).length > 0 && (
          <p role="alert" className="field-error">
            {problemsOf(['notNewer']).map(problemText).join(' ')}
          </p>
        )}
        <fieldset className="fieldset" {...(problemsOf(['channel']).length ? { 'aria-describedby': errorId('channel') } : {})}>
          <legend>{t('studio.publish.channel')}</legend>
          {channels.map((c) => (
            <p key={c} className="check">
              <input
                id={`${id}-ch-${c}`}
                type="radio"
                name={`${id}-channel`}
                value={c}
                checked={channel === c}
                {...marks('channel', c === channel ? ['channel'] : [], `${id}-ch-${c}-hint`)}
                onChange={() => setChannel(c)}
              />
              <label htmlFor={`${id}-ch-${c}`}>{t(`studio.channel.${c}` as MessageKey)}</label>
              <span id={`${id}-ch-${c}-hint`} className="muted">
                {' '}
                — {t(`studio.channelHint.${c}` as MessageKey)}
              </span>
            </p>
          ))}
          {channels.length < 3 && <p className="muted">{t('studio.publish.preRelease')}</p>}
          {problemLine('channel', ['channel'])}
        </fieldset>
        <label htmlFor={`${id}-changelog`}>{t('studio.versions.changelog')}</label>
        <textarea id={`${id}-changelog`} className="input" rows={5} {...marks('changelog', ['changelog'])} value={changelog} onChange={(e) => setChangelog(e.target.value)} />
        {problemLine('changelog', ['changelog'])}
        <label htmlFor={`${id}-builds`}>{t('studio.versions.gameBuilds')}</label>
        <input id={`${id}-builds`} className="input" value={gameBuilds} {...marks('builds', ['gameBuilds'], `${id}-builds-hint`)} placeholder=">=1.0.120 <1.1" onChange={(e) => setGameBuilds(e.target.value)} />
        {problemLine('builds', ['gameBuilds'])}
        <p id={`${id}-builds-hint`} className="muted">
          {t('studio.versions.gameBuildsHint')}
        </p>
        {extraAllowed && (
          <fieldset className="fieldset" {...(problemsOf(FILE_KINDS).length ? { 'aria-describedby': errorId('files') } : {})}>
            <legend>{t('studio.publish.extraFiles')}</legend>
            <p className="muted">{t('studio.publish.extraHint', { max: MAX_EXTRA_FILES })}</p>
            {extraFiles.length > 0 && (
              <ul className="studio-files">
                {extraFiles.map((path, i) => (
                  <li key={`${path}-${i}`}>
                    <span>{fileName(path)}</span>
                    <button type="button" className="button button--quiet" onClick={() => setExtraFiles((files) => files.filter((_, j) => j !== i))}>
                      {t('studio.publish.removeFile', { name: fileName(path) })}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <button type="button" className="button" disabled={extraFiles.length >= MAX_EXTRA_FILES} onClick={addFile}>
              {t('studio.publish.addFile')}
            </button>
            {problemLine('files', FILE_KINDS)}
          </fieldset>
        )}
        {error != null && <ErrorNotice error={error} />}
      </div>
    </Dialog>
  );
}
