import { useEffect, useMemo, useRef, useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { formatBytes, t } from '../i18n/i18n';
import { IpcError } from '../ipc/errors';
import { Dialog } from './Dialog';
import type { WizardSession } from './records';
import { useAction, useJob, useStartJob } from './useAction';

/**
 * One row of the mapping: an archive folder (or file), the game root it goes to, a folder below that
 * root, and whether the archive folder keeps its own name there (its files then land in a folder of
 * that name instead of straight in the destination).
 */
interface Row {
  from: string;
  root: string;
  folder: string;
  keep: boolean;
}

const baseName = (file: string) => file.replace(/\.[^.]+$/u, '') || file;
const rootName = (root: string) => root.replace(/:\/.*$/su, '');
const trimSlashes = (path: string) => path.replace(/^\/+|\/+$/gu, '');
const lastName = (path: string) => trimSlashes(path).split('/').pop() ?? '';
/** The native side installs into "<root>:/<path>". */
const destination = (row: Row) => {
  const below = [trimSlashes(row.folder.trim()), row.keep ? lastName(row.from) : ''].filter(Boolean).join('/');
  return `${row.root}:/${below}`;
};
const rowOf = (from: string, to: string): Row => {
  const split = to.indexOf(':/');
  return split < 0 ? { from, root: to, folder: '', keep: false } : { from, root: to.slice(0, split), folder: trimSlashes(to.slice(split + 2)), keep: false };
};

/** A file for the player to read (a readme, a licence, notes), not one the game loads. */
const DOCUMENT = /(^|\/)(readme|read me|licen[cs]e|changelog|changes|credits|install(ation)?|notes?)([ ._-][^/]*)?$|\.(txt|md|pdf|rtf|nfo|html?)$/iu;
export const isDocument = (path: string) => DOCUMENT.test(path);

/** The archive's top-level entries (folders and files), in the listing's order. */
function topLevel(session: WizardSession): string[] {
  return [...new Set(session.tree.map((n) => n.path.split('/')[0] ?? '').filter(Boolean))];
}

/**
 * The rows a dialog starts with: the proposal, else each top-level entry into the given root, a
 * document at the top level left out (it stays with the mod in the library).
 */
function firstRows(session: WizardSession, root: string): Row[] {
  if (session.proposed.length) return session.proposed.map((m) => rowOf(m.from, m.to.includes(':/') ? m.to : `${m.to}:/`));
  const entries = topLevel(session).filter((e) => !isDocument(e));
  return entries.length ? entries.map((from) => ({ from, root, folder: '', keep: false })) : [{ from: '', root, folder: '', keep: false }];
}

/**
 * A plain archive without a package manifest: the user sees its files, maps its folders to the
 * game's roots and names the mod, then the mapped install runs as a job. Install takes what is
 * there: with no row the job says that at least one folder must go somewhere, and a blank name gives
 * way to the archive's file name. The dialog stays while the job runs and closes when it ended well;
 * a failed job (a mapping or a name the install refuses) leaves the session in place, so its error
 * shows here and the mapping can be sent again.
 */
export function LegacyWizard({ session, onClose }: { session: WizardSession; onClose: () => void }) {
  const { commands } = useRuntime();
  const startJob = useStartJob();
  const action = useAction();
  const folders = useMemo(() => ['', ...session.tree.filter((n) => n.isDir).map((n) => n.path.replace(/\/$/u, ''))], [session.tree]);
  const roots = useMemo(() => session.roots.map(rootName), [session.roots]);
  // A folder added by hand goes to the mods folder, which takes anything; the game's own folder is for loaders and plugins.
  const newRoot = roots.includes('mods') ? 'mods' : (roots[0] ?? 'mods');
  const [rows, setRows] = useState<Row[]>(() => firstRows(session, newRoot));
  const [name, setName] = useState(baseName(session.fileName));
  const mapping = useMemo(() => rows.map((r) => ({ from: r.from, to: destination(r) })), [rows]);

  const update = (i: number, patch: Partial<Row>) => setRows((rs) => rs.map((r, n) => (n === i ? { ...r, ...patch } : r)));
  const isFolder = (path: string) => session.tree.some((n) => n.path.startsWith(`${path}/`));
  const [jobId, setJobId] = useState<string | null>(null);
  const job = useJob(jobId);
  const running = job?.status === 'running' || (jobId !== null && !job);
  const commit = () =>
    void action.run(async () => {
      setJobId(null);
      const { jobId: id } = await commands.wizard_commit({ wizardId: session.wizardId, mapping, name: name.trim() });
      setJobId(startJob(id, t('wizard.jobTitle', { name: name.trim() || session.fileName }), { kind: 'install' }));
    });
  const ended = useRef(false);
  useEffect(() => {
    if (job?.status !== 'ok' || ended.current) return;
    ended.current = true;
    onClose();
  }, [job?.status, onClose]);

  return (
    <Dialog
      title={t('wizard.title')}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {running ? t('install.hide') : t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" disabled={action.busy || running} onClick={commit}>
            {running ? t('install.installing') : t('wizard.install')}
          </button>
        </>
      }
    >
      <p>{t('wizard.intro', { file: session.fileName })}</p>
      <div className="wizard">
        <label className="field">
          <span>{t('wizard.name')}</span>
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <fieldset>
          <legend>{t('wizard.mapping')}</legend>
          {rows.map((r, i) => (
            <div key={i} className="wizard__row">
              <select aria-label={t('wizard.from')} value={r.from} onChange={(e) => update(i, { from: e.target.value })}>
                {folders.map((f) => (
                  <option key={f} value={f}>
                    {f === '' ? t('wizard.archiveRoot') : f}
                  </option>
                ))}
              </select>
              <span aria-hidden="true">→</span>
              <select aria-label={t('wizard.to')} value={r.root} onChange={(e) => update(i, { root: e.target.value })}>
                {roots.map((root) => (
                  <option key={root} value={root}>
                    {root}
                  </option>
                ))}
              </select>
              <input aria-label={t('wizard.folder')} placeholder={t('wizard.folderHint')} value={r.folder} onChange={(e) => update(i, { folder: e.target.value })} />
              <button type="button" className="button button--quiet" onClick={() => setRows((rs) => rs.filter((_, n) => n !== i))}>
                {t('wizard.remove')}
              </button>
              {r.from !== '' && isFolder(trimSlashes(r.from)) && (
                <label className="check wizard__keep">
                  <input type="checkbox" checked={r.keep} onChange={(e) => update(i, { keep: e.target.checked })} />
                  <span>{t('wizard.keepName', { name: lastName(r.from) })}</span>
                </label>
              )}
            </div>
          ))}
          <button type="button" className="button" onClick={() => setRows((rs) => [...rs, { from: '', root: newRoot, folder: '', keep: false }])}>
            {t('wizard.add')}
          </button>
        </fieldset>
        <ArchiveFiles session={session} />
      </div>
      {!!action.error && <ErrorNotice error={action.error} />}
      {job?.status === 'failed' && <ErrorNotice error={job.error ?? new IpcError('INTERNAL', t('jobs.failed'))} />}
    </Dialog>
  );
}

/** The archive's files with their sizes, in the listing's order. */
function ArchiveFiles({ session }: { session: WizardSession }) {
  return (
    <section className="wizard__landing" aria-labelledby="wizard-files">
      <h3 id="wizard-files">{t('wizard.tree')}</h3>
      <ul className="wizard__files">
        {session.tree
          .filter((n) => !n.isDir)
          .map((n) => (
            <li key={n.path} data-file={n.path}>
              <span className="mono">{n.path}</span> <span className="muted">{formatBytes(n.size)}</span>
            </li>
          ))}
      </ul>
    </section>
  );
}
