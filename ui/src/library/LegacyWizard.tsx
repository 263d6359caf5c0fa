import { useMemo, useState } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { formatBytes, t } from '../i18n/i18n';
import type { IpcError } from '../ipc/errors';
import { queryKey } from '../state/queryKeys';
import { Dialog } from './Dialog';
import { useDebounced } from './hooks';
import { asWizardPreview, type WizardPreview, type WizardSession } from './records';
import { useAction, useStartJob } from './useAction';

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
 * A plain archive without a package manifest: the user maps its folders to the game's roots and
 * names the mod, sees before the install where every file lands (as the native side evaluates the
 * rules the install would write), then the mapped install runs as a job.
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
  const asked = useDebounced(mapping, 200);
  const preview = useQuery<WizardPreview, IpcError>({
    queryKey: queryKey('wizard_preview', { wizardId: session.wizardId, mapping: asked }),
    queryFn: async () => asWizardPreview(await commands.wizard_preview({ wizardId: session.wizardId, mapping: asked })),
    placeholderData: keepPreviousData,
    enabled: asked.length > 0,
  });
  const current = asked === mapping && asked.length > 0 ? preview.data : undefined;

  const update = (i: number, patch: Partial<Row>) => setRows((rs) => rs.map((r, n) => (n === i ? { ...r, ...patch } : r)));
  // Each folder that lost a file to another keeps its own name, so both land apart.
  // An archive-root row becomes one row per top-level entry first, each folder keeping its name.
  const isFolder = (path: string) => session.tree.some((n) => n.path.startsWith(`${path}/`));
  const keepNames = (sources: readonly string[]) =>
    setRows((rs) =>
      rs.flatMap((r) => {
        const from = trimSlashes(r.from);
        if (from === '') return topLevel(session).map((entry) => ({ ...r, from: entry, keep: isFolder(entry) }));
        return [sources.some((s) => s.startsWith(`${from}/`)) ? { ...r, keep: true } : r];
      }),
    );
  // A top-level file left out: its own row goes; an archive-root row becomes one row per other entry.
  const leaveOut = (file: string) =>
    setRows((rs) =>
      rs.flatMap((r) =>
        trimSlashes(r.from) === file ? [] : r.from === '' ? topLevel(session).filter((e) => e !== file).map((from) => ({ ...r, from })) : [r],
      ),
    );
  const takeIn = (file: string) => setRows((rs) => [...rs, { from: file, root: newRoot, folder: '', keep: false }]);
  const valid = name.trim() !== '' && rows.length > 0 && !current?.problem;
  const commit = () =>
    void action.run(async () => {
      const { jobId } = await commands.wizard_commit({ wizardId: session.wizardId, mapping, name: name.trim() });
      startJob(jobId, t('wizard.jobTitle', { name: name.trim() }), { kind: 'install' });
      onClose();
    });

  return (
    <Dialog
      title={t('wizard.title')}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" disabled={!valid || action.busy} onClick={commit}>
            {t('wizard.install')}
          </button>
        </>
      }
    >
      <p>{t('wizard.intro', { file: session.fileName })}</p>
      <div className="wizard">
        <label className="field">
          <span>{t('wizard.name')}</span>
          <input value={name} onChange={(e) => setName(e.target.value)} required />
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
        <Landing session={session} preview={current} rows={rows} onKeepNames={keepNames} onLeaveOut={leaveOut} onTakeIn={takeIn} />
        {!!preview.error && <ErrorNotice error={preview.error} onRetry={() => void preview.refetch()} />}
      </div>
      {!!action.error && <ErrorNotice error={action.error} />}
    </Dialog>
  );
}

interface LandingProps {
  session: WizardSession;
  preview: WizardPreview | undefined;
  rows: readonly Row[];
  onKeepNames: (sources: string[]) => void;
  onLeaveOut: (file: string) => void;
  onTakeIn: (file: string) => void;
}

/**
 * Where each file of the archive lands, and for each file left out why: another file takes its
 * place (which one is installed there is said plainly, with the way to keep both), no row places
 * it, or it is a document the dialog leaves out. A document a row sends into the game can be left
 * out where it stands at the top of the archive. The count is of files, each once.
 */
function Landing({ session, preview, rows, onKeepNames, onLeaveOut, onTakeIn }: LandingProps) {
  const files = session.tree.filter((n) => !n.isDir);
  const top = new Set(session.tree.map((n) => n.path).filter((p) => !p.includes('/')));
  const targetsOf = (path: string) => preview?.files.filter((f) => f.source === path).map((f) => f.target) ?? [];
  const left = preview ? files.filter((n) => targetsOf(n.path).length === 0) : [];
  // The places where a file was put aside for another, of the files that end up nowhere.
  const collisions = (preview?.overlaps ?? []).filter((o) => targetsOf(o.earlier).length === 0 && o.earlier !== o.later);
  const lostTo = (path: string) => collisions.find((o) => o.earlier === path);
  const mappedDirectly = (path: string) => rows.some((r) => trimSlashes(r.from) === path || r.from === '');
  return (
    <section className="wizard__landing" aria-labelledby="wizard-landing" aria-busy={!preview}>
      <h3 id="wizard-landing">
        {t('wizard.landing')}
        {preview?.hasCode && <span className="chip chip--info">{t('trust.code')}</span>}
      </h3>
      {preview?.problem && (
        <p className="error-notice" role="alert" data-notice="wizard-refused">
          {t('wizard.refused', { problem: preview.problem })}
        </p>
      )}
      {preview && (
        <p className="muted" role="status" data-notice="wizard-count">
          {left.length === 0 ? t('wizard.countAll', { files: files.length }) : t('wizard.count', { left: left.length, files: files.length })}
        </p>
      )}
      {collisions.length > 0 && (
        <div className="notice notice--list" role="status" data-notice="wizard-overlaps">
          <p>{t('wizard.collisions', { count: collisions.length })}</p>
          <ul>
            {collisions.map((o) => (
              <li key={`${o.target}|${o.earlier}`}>{t('wizard.collision', { target: o.target, later: o.later, earlier: o.earlier })}</li>
            ))}
          </ul>
          <div className="row">
            <button type="button" className="button" onClick={() => onKeepNames(collisions.flatMap((o) => [o.earlier, o.later]))}>
              {t('wizard.keepNames')}
            </button>
          </div>
        </div>
      )}
      <ul className="wizard__files" aria-label={t('wizard.tree')}>
        {files.map((n) => {
          const targets = targetsOf(n.path);
          const lost = lostTo(n.path);
          const document = isDocument(n.path);
          return (
            <li key={n.path} data-file={n.path} data-lost={lost ? 'true' : undefined}>
              <span className="mono">{n.path}</span> <span className="muted">{formatBytes(n.size)}</span>{' '}
              {targets.length > 0 ? (
                <>
                  <span className="mono"> → {targets.join(', ')}</span>
                  {document && (
                    <>
                      {' '}
                      <span className="muted" data-mark="document">{t('wizard.documentIn')}</span>
                      {top.has(n.path) && mappedDirectly(n.path) && (
                        <button type="button" className="link-button" onClick={() => onLeaveOut(n.path)}>
                          {t('wizard.leaveOut', { name: n.path })}
                        </button>
                      )}
                    </>
                  )}
                </>
              ) : lost ? (
                <span className="wizard__lost">{t('wizard.replaced', { later: lost.later, target: lost.target })}</span>
              ) : (
                preview && (
                  <>
                    <span className="muted">{document ? t('wizard.documentOut') : t('wizard.notInstalled')}</span>
                    {document && top.has(n.path) && (
                      <>
                        {' '}
                        <button type="button" className="link-button" onClick={() => onTakeIn(n.path)}>
                          {t('wizard.takeIn', { name: n.path })}
                        </button>
                      </>
                    )}
                  </>
                )
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
