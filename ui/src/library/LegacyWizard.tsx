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

/** One row of the mapping: an archive folder, the game root it goes to and a folder below that root. */
interface Row {
  from: string;
  root: string;
  folder: string;
}

const baseName = (file: string) => file.replace(/\.[^.]+$/u, '') || file;
const rootName = (root: string) => root.replace(/:\/.*$/su, '');
const trimSlashes = (path: string) => path.replace(/^\/+|\/+$/gu, '');
/** The native side installs into "<root>:/<path>". */
const destination = (row: Row) => `${row.root}:/${trimSlashes(row.folder.trim())}`;
const rowOf = (from: string, to: string): Row => {
  const split = to.indexOf(':/');
  return split < 0 ? { from, root: to, folder: '' } : { from, root: to.slice(0, split), folder: trimSlashes(to.slice(split + 2)) };
};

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
  const [rows, setRows] = useState<Row[]>(() =>
    session.proposed.length ? session.proposed.map((m) => rowOf(m.from, m.to.includes(':/') ? m.to : `${m.to}:/`)) : [{ from: '', root: newRoot, folder: '' }],
  );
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
            </div>
          ))}
          <button type="button" className="button" onClick={() => setRows((rs) => [...rs, { from: '', root: newRoot, folder: '' }])}>
            {t('wizard.add')}
          </button>
        </fieldset>
        <Landing session={session} preview={current} />
        {!!preview.error && <ErrorNotice error={preview.error} onRetry={() => void preview.refetch()} />}
      </div>
      {!!action.error && <ErrorNotice error={action.error} />}
    </Dialog>
  );
}

/** Where each file of the archive lands, what a later file takes from an earlier one, and why the install would be refused. */
function Landing({ session, preview }: { session: WizardSession; preview: WizardPreview | undefined }) {
  const files = session.tree.filter((n) => !n.isDir);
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
      {!!preview?.overlaps.length && (
        <p className="notice" role="status" data-notice="wizard-overlaps">
          {t('wizard.overlaps', { count: preview.overlaps.length })}
        </p>
      )}
      <ul className="wizard__files" aria-label={t('wizard.tree')}>
        {files.map((n) => {
          const targets = preview?.files.filter((f) => f.source === n.path).map((f) => f.target) ?? [];
          const lost = preview?.overlaps.find((o) => o.earlier === n.path && !targets.includes(o.target));
          return (
            <li key={n.path} data-file={n.path} data-lost={lost ? 'true' : undefined}>
              <span className="mono">{n.path}</span> <span className="muted">{formatBytes(n.size)}</span>{' '}
              {targets.length > 0 ? (
                <span className="mono"> → {targets.join(', ')}</span>
              ) : lost ? (
                <span className="wizard__lost">{t('wizard.replaced', { later: lost.later, target: lost.target })}</span>
              ) : (
                preview && <span className="muted">{t('wizard.notInstalled')}</span>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
