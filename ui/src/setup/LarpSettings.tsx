import { useId, useMemo, useState, type FormEvent } from 'react';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { parseShape } from '../ipc/commands';
import { IpcError } from '../ipc/errors';
import { useAction } from '../library/useAction';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import { LARP_FOLDERS, larpConfigViewSchema, larpKey, type LarpConfigView, type LarpDocument, type Field } from './launchRecords';
import { SettingsGroup } from './SettingsControls';

/** What the section says after its last write: saved, or reloaded because the file moved on. */
type Status = { kind: 'saved' | 'reloaded'; file: string } | null;

const isConflict = (e: unknown) => e instanceof IpcError && e.code === 'CONFLICT';

/**
 * The VAD-IROR launcher's own settings: its folders, the game folder it starts ("game-dir.txt")
 * and its three settings documents. The launcher and its in-game menu write the same files, so
 * every write carries the revision the page last read; a stale one is refused by the native side,
 * and the page then reads the files again and says so instead of writing over the other edit.
 */
export function LarpSettings({ installId, located }: { installId: string; located: boolean }) {
  const { commands, queryClient } = useRuntime();
  const args = useMemo(() => ({ installId }), [installId]);
  const raw = useCommand('larp_config_get', args);
  const view = raw.data ? parseShape(larpConfigViewSchema, raw.data) : null;
  const [status, setStatus] = useState<Status>(null);
  const folders = useAction();
  const sync = useAction();

  // A read of the files asked before a write (a change of the launch set-up or of the sign-in
  // state asks one) would show them as they were, with a revision the next write is refused for.
  const show = (next: unknown) => storeAnswer(queryClient, queryKey('larp_config_get', args), parseShape(larpConfigViewSchema, next));
  /**
   * After a CONFLICT the files are read again. Only a file that moved on since the page read it
   * makes the refusal a stale revision, said as such; a refusal of another kind (a job that is
   * still running, say) left the file as it was and is shown with its own message.
   */
  const reloadAfter = async (error: unknown, file: string, revisionOf: (v: LarpConfigView) => string | undefined, sent: string) => {
    await queryClient.invalidateQueries({ queryKey: queryKey('larp_config_get', args) });
    const raw = queryClient.getQueryData(queryKey('larp_config_get', args));
    const again = raw ? parseShape(larpConfigViewSchema, raw) : null;
    if (!again || revisionOf(again) === sent) throw error;
    setStatus({ kind: 'reloaded', file });
  };
  const syncGameDir = (current: LarpConfigView) =>
    void sync.run(async () => {
      setStatus(null);
      const revision = current.gameDirectoryRevision;
      try {
        show(await commands.larp_game_directory_sync({ installId, revision }));
        setStatus({ kind: 'saved', file: 'game-dir' });
      } catch (e) {
        if (!isConflict(e)) throw e;
        await reloadAfter(e, 'game-dir', (v) => v.gameDirectoryRevision, revision);
      }
    });

  return (
    <SettingsGroup title={t('larp.title')}>
      {!view && raw.error != null && <ErrorNotice error={raw.error} onRetry={() => void raw.refetch()} />}
      {!view && raw.isPending && located && <LoadingState />}
      {view && (
        <>
          <div className="larp-folders">
            <p>
              {t('larp.folder')}: <span className="mono">{view.root}</span>
            </p>
            <div className="row">
              {LARP_FOLDERS.map((folder) => (
                <button
                  key={folder}
                  type="button"
                  className="button"
                  disabled={folders.busy}
                  onClick={() => void folders.run(() => commands.larp_folder_open({ installId, folder }))}
                >
                  {t(`larp.open.${folder}` as MessageKey)}
                </button>
              ))}
            </div>
            {folders.error != null && <ErrorNotice error={folders.error} unopened={{ kind: 'folder' }} />}
          </div>
          <div className="larp-game-dir" data-file="game-dir">
            <h3>{t('larp.gameDir')}</h3>
            <p className="mono">{view.gameDirectory === null ? t('larp.gameDirNone') : view.gameDirectory || '—'}</p>
            <button type="button" className="button" disabled={sync.busy} onClick={() => syncGameDir(view)}>
              {t('larp.gameDirSync')}
            </button>
            <StatusLine status={status} file="game-dir" />
            {sync.error != null && <ErrorNotice error={sync.error} onRetry={() => syncGameDir(view)} />}
          </div>
          {view.documents.map((doc) => (
            // A new revision is a new document: drafts typed against the old one are dropped.
            <LarpDocumentForm
              key={`${doc.file}-${doc.revision}`}
              installId={installId}
              doc={doc}
              status={status}
              onSaved={(next) => {
                show(next);
                setStatus({ kind: 'saved', file: doc.file });
              }}
              onConflict={(e) => reloadAfter(e, doc.file, (v) => v.documents.find((d) => d.file === doc.file)?.revision, doc.revision)}
              onStart={() => setStatus(null)}
            />
          ))}
        </>
      )}
    </SettingsGroup>
  );
}

function StatusLine({ status, file }: { status: Status; file: string }) {
  if (!status || status.file !== file) return null;
  return (
    <p className={status.kind === 'saved' ? 'muted larp-status' : 'notice larp-status'} role="status" data-status={status.kind}>
      {status.kind === 'saved' ? t('larp.saved') : t(file === 'game-dir' ? 'larp.gameDirReloaded' : 'larp.reloaded')}
    </p>
  );
}

interface FormProps {
  installId: string;
  doc: LarpDocument;
  status: Status;
  onSaved: (view: unknown) => void;
  onConflict: (error: unknown) => Promise<void>;
  onStart: () => void;
}

/** One settings document: its fields as typed drafts, saved together with the document's revision. */
function LarpDocumentForm({ installId, doc, status, onSaved, onConflict, onStart }: FormProps) {
  const { commands } = useRuntime();
  const headingId = useId();
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const save = useAction();
  const changed = Object.fromEntries(
    Object.entries(drafts).filter(([key, value]) => doc.fields.some((f) => larpKey(f) === key && f.value !== value)),
  );
  const dirty = Object.keys(changed).length > 0;
  const submit = () =>
    void save.run(async () => {
      onStart();
      try {
        onSaved(await commands.larp_config_save({ installId, change: { file: doc.file, revision: doc.revision, values: changed } }));
      } catch (e) {
        if (!isConflict(e)) throw e;
        await onConflict(e);
      }
    });
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    if (dirty) submit();
  };
  return (
    <form className="larp-doc" data-file={doc.file} aria-labelledby={headingId} noValidate onSubmit={onSubmit}>
      <h3 id={headingId}>{t(`larp.doc.${doc.file}` as MessageKey)}</h3>
      <p className="mono muted">{doc.path}</p>
      {!doc.exists && <p className="muted">{t('larp.notCreated')}</p>}
      {doc.fields.map((f) => (
        <LarpFieldInput
          key={larpKey(f)}
          field={f}
          value={drafts[larpKey(f)] ?? f.value}
          onChange={(v) => setDrafts((d) => ({ ...d, [larpKey(f)]: v }))}
        />
      ))}
      <div className="row">
        <button type="submit" className="button button--primary" disabled={!dirty || save.busy}>
          {t('larp.save')}
        </button>
      </div>
      <StatusLine status={status} file={doc.file} />
      {save.error != null && <ErrorNotice error={save.error} onRetry={submit} />}
    </form>
  );
}

/** A choice list, a number within its bounds, or free text, as the launcher's schema says. */
function LarpFieldInput({ field, value, onChange }: { field: Field; value: string; onChange: (v: string) => void }) {
  const id = useId();
  const numeric = field.min !== null || field.max !== null;
  const hints = [
    numeric ? t('larp.range', { min: field.min ?? '…', max: field.max ?? '…' }) : null,
    field.restart ? t('larp.restart') : null,
  ].filter(Boolean);
  return (
    <div className="field" data-key={larpKey(field)}>
      <label htmlFor={id} className="mono">
        {larpKey(field)}
      </label>
      {field.choices.length > 0 ? (
        <select id={id} value={value} aria-describedby={hints.length ? `${id}-hint` : undefined} onChange={(e) => onChange(e.target.value)}>
          {!field.choices.includes(value) && <option value={value}>{value}</option>}
          {field.choices.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
      ) : (
        <input
          id={id}
          type={numeric ? 'number' : 'text'}
          {...(field.min !== null ? { min: field.min } : {})}
          {...(field.max !== null ? { max: field.max } : {})}
          value={value}
          aria-describedby={hints.length ? `${id}-hint` : undefined}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
      {hints.length > 0 && (
        <p id={`${id}-hint`} className="muted field__hint">
          {hints.join(' ')}
        </p>
      )}
    </div>
  );
}
