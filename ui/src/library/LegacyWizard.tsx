import { useMemo, useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { formatBytes, t } from '../i18n/i18n';
import { Dialog } from './Dialog';
import type { WizardSession } from './records';
import { useAction, useStartJob } from './useAction';

interface Mapping {
  from: string;
  to: string;
}

const baseName = (file: string) => file.replace(/\.[^.]+$/u, '') || file;

/** The native side installs into "<root>:/<path>"; a bare root name means the root's top. */
const destination = (root: string) => (root.includes(':/') ? root : `${root}:/`);
const rootLabel = (root: string) => root.replace(/:\/$/u, '');

/**
 * A plain archive without a package manifest: the user sees its tree, maps its folders to the
 * game's roots and names the mod, then the mapped install runs as a job.
 */
export function LegacyWizard({ session, onClose }: { session: WizardSession; onClose: () => void }) {
  const { commands } = useRuntime();
  const startJob = useStartJob();
  const action = useAction();
  const folders = useMemo(() => ['', ...session.tree.filter((n) => n.isDir).map((n) => n.path.replace(/\/$/u, ''))], [session.tree]);
  const [mapping, setMapping] = useState<Mapping[]>(() =>
    session.proposed.length
      ? session.proposed.map((m) => ({ from: m.from, to: destination(m.to) }))
      : [{ from: '', to: destination(session.roots[0] ?? 'game') }],
  );
  const [name, setName] = useState(baseName(session.fileName));

  const update = (i: number, patch: Partial<Mapping>) => setMapping((ms) => ms.map((m, n) => (n === i ? { ...m, ...patch } : m)));
  const valid = name.trim() !== '' && mapping.length > 0;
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
        <ul className="wizard__tree" aria-label={t('wizard.tree')}>
          {session.tree.map((n) => {
            const depth = n.path.replace(/\/$/u, '').split('/').length - 1;
            return (
              <li key={n.path} style={{ paddingLeft: `${depth * 14}px` }} className={n.isDir ? 'wizard__dir' : undefined}>
                {n.path.replace(/\/$/u, '').split('/').pop()}
                {n.isDir ? '/' : <span className="muted"> {formatBytes(n.size)}</span>}
              </li>
            );
          })}
        </ul>
        <div className="wizard__map">
          <label className="field">
            <span>{t('wizard.name')}</span>
            <input value={name} onChange={(e) => setName(e.target.value)} required />
          </label>
          <fieldset>
            <legend>{t('wizard.mapping')}</legend>
            {mapping.map((m, i) => (
              <div key={i} className="wizard__row">
                <select aria-label={t('wizard.from')} value={m.from} onChange={(e) => update(i, { from: e.target.value })}>
                  {folders.map((f) => (
                    <option key={f} value={f}>
                      {f === '' ? t('wizard.archiveRoot') : f}
                    </option>
                  ))}
                </select>
                <span aria-hidden="true">→</span>
                <select aria-label={t('wizard.to')} value={m.to} onChange={(e) => update(i, { to: e.target.value })}>
                  {session.roots.map((r) => (
                    <option key={r} value={destination(r)}>
                      {rootLabel(r)}
                    </option>
                  ))}
                </select>
                <button type="button" className="button button--quiet" onClick={() => setMapping((ms) => ms.filter((_, n) => n !== i))}>
                  {t('wizard.remove')}
                </button>
              </div>
            ))}
            <button type="button" className="button" onClick={() => setMapping((ms) => [...ms, { from: '', to: destination(session.roots[0] ?? 'game') }])}>
              {t('wizard.add')}
            </button>
          </fieldset>
        </div>
      </div>
      {!!action.error && <ErrorNotice error={action.error} />}
    </Dialog>
  );
}
