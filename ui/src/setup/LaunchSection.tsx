import { useState } from 'react';
import { z } from 'zod';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { parseShape } from '../ipc/commands';
import { Dialog } from '../library/Dialog';
import { useAction } from '../library/useAction';
import { queryKey } from '../state/queryKeys';
import { SettingsGroup } from './SettingsControls';

const methodSchema = z.looseObject({
  id: z.string(),
  name: z.string(),
  version: z.string(),
  summary: z.string(),
  url: z.string().nullable().optional(),
  needsConfirmation: z.boolean(),
  authors: z.array(z.string()).optional(),
  programLabel: z.string().nullable().optional(),
});
type LaunchMethod = z.infer<typeof methodSchema>;
const setupSchema = z.looseObject({
  installId: z.string(),
  method: methodSchema.nullable(),
  program: z.string().nullable(),
  issues: z.array(z.looseObject({ code: z.string(), message: z.string() })),
  ready: z.boolean(),
  directLaunch: z.boolean(),
  update: methodSchema.nullable(),
});

/** The launch method of the active install, its program and its blockers. */
export function LaunchSection() {
  const games = useCommand('games_list');
  const active = games.data?.find((g) => g.active);
  if (games.isPending) return <LoadingState />;
  if (!active) return <EmptyState title={t('launch.none')} />;
  return <LaunchSetup installId={active.id} />;
}

function LaunchSetup({ installId }: { installId: string }) {
  const { commands, queryClient } = useRuntime();
  const args = { installId };
  const methods = useCommand('launch_methods_list', args);
  const raw = useCommand('launch_setup_get', args);
  const loaders = useCommand('mods_list', { query: { scope: 'modLoaders' } });
  const action = useAction();
  const [review, setReview] = useState<LaunchMethod | null>(null);
  const list = methods.data ? parseShape(z.array(methodSchema), methods.data) : [];
  const setup = raw.data ? parseShape(setupSchema, raw.data) : null;

  const send = (change: Record<string, unknown>) =>
    action.run(async () => {
      const next = await commands.launch_setup_set({ installId, change });
      queryClient.setQueryData(queryKey('launch_setup_get', args), next);
      void queryClient.invalidateQueries({ queryKey: queryKey('launch_methods_list', args) });
    });
  const choose = (id: string) => {
    if (id === '') return void send({ method: null });
    const m = list.find((x) => x.id === id);
    if (!m) return;
    if (m.needsConfirmation) setReview(m);
    else void send({ method: m.id });
  };
  const pickProgram = () =>
    void action.run(async () => {
      const path = await commands.pick_file({ extensions: ['exe'] });
      if (!path) return;
      const next = await commands.launch_setup_set({ installId, change: { program: path } });
      queryClient.setQueryData(queryKey('launch_setup_get', args), next);
    });

  if (!setup) return raw.error ? <ErrorNotice error={raw.error} onRetry={() => void raw.refetch()} /> : <LoadingState />;
  return (
    <SettingsGroup title={t('settings.launch')}>
      <div className="field">
        <label htmlFor="launch-method">{t('launch.method')}</label>
        <select id="launch-method" value={setup.method?.id ?? ''} disabled={action.busy} onChange={(e) => choose(e.target.value)}>
          <option value="">{t('launch.default')}</option>
          {list.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name} {m.version}
            </option>
          ))}
        </select>
      </div>
      {setup.directLaunch && <p className="muted">{t('launch.direct')}</p>}
      {setup.method && (
        <>
          <p>
            {t('launch.program')}: <span className="mono">{setup.program ?? '—'}</span>
          </p>
          <div className="row">
            <button type="button" className="button" disabled={action.busy} onClick={pickProgram}>
              {t('launch.pickProgram')}
            </button>
            {setup.method.url && /^https?:\/\//u.test(setup.method.url) && (
              <button type="button" className="button button--quiet" onClick={() => void commands.open_external({ url: setup.method?.url }).catch(() => {})}>
                {t('launch.website')}
              </button>
            )}
          </div>
        </>
      )}
      {setup.update && <p className="notice">{t('launch.pendingUpdate', { version: setup.update.version })}</p>}
      {setup.issues.length > 0 && (
        <div className="issues">
          <h3>{t('launch.blockers')}</h3>
          <ul>
            {setup.issues.map((i) => (
              <li key={i.code} className="issue issue--error">
                {i.message}
              </li>
            ))}
          </ul>
        </div>
      )}
      {action.error != null && <ErrorNotice error={action.error} onPickAgain={pickProgram} />}
      {loaders.data && loaders.data.items.length > 0 && (
        <>
          <h3>{t('launch.loaders')}</h3>
          <ul>
            {loaders.data.items.map((m) => (
              <li key={m.ref}>
                {m.name} {m.version}
              </li>
            ))}
          </ul>
        </>
      )}
      {review && (
        <LaunchReviewDialog
          method={review}
          onClose={() => setReview(null)}
          onConfirm={() => {
            setReview(null);
            void send({ method: review.id, confirmed: true });
          }}
        />
      )}
    </SettingsGroup>
  );
}

/** Asks the user to review a launch method before it is used: it runs its own code. */
export function LaunchReviewDialog({ method, onClose, onConfirm }: { method: LaunchMethod; onClose: () => void; onConfirm: () => void }) {
  return (
    <Dialog
      title={t('launch.reviewTitle')}
      onClose={onClose}
      actions={
        <>
          <button type="button" className="button button--quiet" data-autofocus onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="button" className="button button--primary" onClick={onConfirm}>
            {t('launch.reviewConfirm')}
          </button>
        </>
      }
    >
      <p>
        <strong>
          {method.name} {method.version}
        </strong>
        {method.authors?.length ? ` · ${method.authors.join(', ')}` : ''}
      </p>
      <p>{method.summary}</p>
      <p>{t('launch.reviewBody')}</p>
    </Dialog>
  );
}
