import { useOpenExternal } from '../frame/openExternal';
import { Fragment, useCallback, useEffect, useId, useMemo, useState } from 'react';
import { z } from 'zod';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { EmptyState, LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { parseShape } from '../ipc/commands';
import { Dialog } from '../library/Dialog';
import { OptionField, type OptionValue } from '../library/OptionField';
import { useAction } from '../library/useAction';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';
import { launchMethodSchema, launchSetupSchema, VAD_IROR, type LaunchMethod, type LaunchSpec } from './launchRecords';
import { LarpSettings } from './LarpSettings';
import { SettingsGroup } from './SettingsControls';

/** The launch method of the active install, its program, options and blockers. */
export function LaunchSection() {
  const games = useCommand('games_list');
  const active = games.data?.find((g) => g.active);
  if (games.isPending) return <LoadingState />;
  if (!active) return <EmptyState title={t('launch.none')} />;
  return <LaunchSetupView installId={active.id} />;
}

/**
 * One install's launch set-up: the methods it can use, its current set-up and the change that
 * replaces it. Every answer of `launch_setup_set` is the new set-up, so it goes straight into the
 * cache; the method list is asked again because its selected and current option values moved,
 * and so is the deploy preview.
 */
export function useLaunchSetup(installId: string) {
  const { commands, queryClient } = useRuntime();
  const args = useMemo(() => ({ installId }), [installId]);
  const methods = useCommand('launch_methods_list', args);
  const raw = useCommand('launch_setup_get', args);
  const action = useAction();
  const [review, setReview] = useState<LaunchMethod | null>(null);
  const list = useMemo(() => (methods.data ? parseShape(z.array(launchMethodSchema), methods.data) : []), [methods.data]);
  const setup = useMemo(() => (raw.data ? parseShape(launchSetupSchema, raw.data) : null), [raw.data]);

  const apply = useCallback(
    async (change: Record<string, unknown>) => {
      const next = parseShape(launchSetupSchema, await commands.launch_setup_set({ installId, change }));
      // No event follows the change; a read asked before it (on a change of the library) is dropped.
      storeAnswer(queryClient, queryKey('launch_setup_get', args), next);
      void queryClient.invalidateQueries({ queryKey: queryKey('launch_methods_list', args) });
      void queryClient.invalidateQueries({ queryKey: queryKey('larp_config_get', args) });
      // The method decides where the launcher's files go: what a deploy would change is asked again.
      void queryClient.invalidateQueries({ queryKey: queryKey('deploy_preview') });
    },
    [args, commands, installId, queryClient],
  );
  const { run, busy } = action;
  const send = useCallback((change: Record<string, unknown>) => void run(() => apply(change)), [run, apply]);
  const chooseNow = useCallback(
    (id: string) => {
      if (id === '') return send({ method: null });
      const m = list.find((x) => x.id === id);
      if (!m) return;
      if (m.needsConfirmation) setReview(m);
      else send({ method: m.id });
    },
    [list, send],
  );
  // A method chosen while a change runs waits for it to end and is then chosen; the select shows
  // it meanwhile. (The select is not disabled meanwhile: the review dialog gives focus back to it
  // as it closes.)
  const [waiting, setWaiting] = useState<string | null>(null);
  const choose = (id: string) => (busy ? setWaiting(id) : chooseNow(id));
  useEffect(() => {
    if (busy || waiting === null) return;
    setWaiting(null);
    chooseNow(waiting);
  }, [busy, waiting, chooseNow]);
  const pickProgram = () =>
    void action.run(async () => {
      const path = await commands.pick_file({ extensions: ['exe'] });
      if (path) await apply({ program: path });
    });
  const setOption = (id: string, value: OptionValue) => send({ options: { [id]: value } });
  const confirmReview = () => {
    if (!review) return;
    const id = review.id;
    setReview(null);
    send({ method: id, confirmed: true });
  };
  return { raw, methods, list, setup, action, review, setReview, choose, waiting, pickProgram, setOption, confirmReview };
}

type Launch = ReturnType<typeof useLaunchSetup>;

function LaunchSetupView({ installId }: { installId: string }) {
  const launch = useLaunchSetup(installId);
  const loaders = useCommand('mods_list', { query: { scope: 'modLoaders' } });
  const { setup, action } = launch;
  if (!setup) return launch.raw.error ? <ErrorNotice error={launch.raw.error} onRetry={() => void launch.raw.refetch()} /> : <LoadingState />;
  const method = setup.method;
  return (
    <>
      <SettingsGroup title={t('settings.launch')}>
        <LaunchMethodControls launch={launch} />
        {method && method.options.length > 0 && (
          <fieldset className="launch-options" aria-busy={action.busy}>
            <legend>{t('launch.options')}</legend>
            {method.options.map((o) => (
              <OptionField key={o.id} option={o} disabled={action.busy} onChange={(v) => launch.setOption(o.id, v)} />
            ))}
          </fieldset>
        )}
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
      </SettingsGroup>
      {method?.id === VAD_IROR && <LarpSettings installId={installId} located={setup.program !== null} />}
    </>
  );
}

/**
 * Choosing the method (the default start or a launcher), its program and the review of a method
 * not confirmed yet, with what still blocks a start. The first run shows the same controls.
 */
export function LaunchMethodControls({ launch }: { launch: Launch }) {
  const openLink = useOpenExternal();
  const selectId = useId();
  const { setup, list, action } = launch;
  if (!setup) return null;
  const method = setup.method;
  return (
    <>
      <div className="field">
        <label htmlFor={selectId}>{t('launch.method')}</label>
        <select id={selectId} value={launch.waiting ?? method?.id ?? ''} aria-busy={action.busy} onChange={(e) => launch.choose(e.target.value)}>
          <option value="">{t('launch.default')}</option>
          {list.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name} {m.version}
            </option>
          ))}
        </select>
      </div>
      {/* Without the list only the default start is offered: the reason is said, not hidden. */}
      {launch.methods.error != null && <ErrorNotice error={launch.methods.error} onRetry={() => void launch.methods.refetch()} />}
      {setup.directLaunch && !method && <p className="muted">{t('launch.direct')}</p>}
      {method && (
        <>
          <p>
            {method.programLabel ?? t('launch.program')}: <span className="mono">{setup.program ?? '—'}</span>
          </p>
          {method.programDescription && <p className="muted">{method.programDescription}</p>}
          <div className="row">
            <button type="button" className="button" disabled={action.busy} onClick={launch.pickProgram}>
              {t('launch.pickProgram')}
            </button>
            {method.url && /^https?:\/\//u.test(method.url) && (
              <button type="button" className="button button--quiet" onClick={() => openLink(method.url!)}>
                {t('launch.website')}
              </button>
            )}
          </div>
        </>
      )}
      {setup.update && (
        <div className="notice row" data-pending-update>
          <span>{t('launch.pendingUpdate', { version: setup.update.version })}</span>
          <button type="button" className="button" disabled={action.busy} onClick={() => launch.setReview(setup.update)}>
            {t('launch.reviewUpdate')}
          </button>
        </div>
      )}
      {setup.issues.length > 0 && (
        <div className="issues">
          <h3>{t('launch.blockers')}</h3>
          <ul>
            {setup.issues.map((i, n) => (
              <li key={`${i.code}-${n}`} className="issue issue--error" data-code={i.code}>
                {i.message}
              </li>
            ))}
          </ul>
        </div>
      )}
      {action.error != null && <ErrorNotice error={action.error} onPickAgain={launch.pickProgram} />}
      {launch.review && <LaunchReviewDialog method={launch.review} onClose={() => launch.setReview(null)} onConfirm={launch.confirmReview} />}
    </>
  );
}

const CHECK_STATUS: Record<LaunchMethod['compatibility'][number]['status'], MessageKey> = {
  passed: 'launch.check.passed',
  failed: 'launch.check.failed',
  warning: 'launch.check.warning',
  unknown: 'launch.check.unknown',
};

type ReviewRow = { label: string; value: string };

const envText = (env: Record<string, string> | undefined) =>
  Object.entries(env ?? {})
    .map(([k, v]) => `${k}=${v}`)
    .join(' ');

/**
 * The parts of a launch section worth reading before trusting it: what runs, with what. Every
 * argument and variable a start can carry is listed, those of the modded and clean starts and of
 * the options too: they reach the program as the section's own do, and a method could otherwise
 * bring variables and arguments that the user never saw into the start they confirm.
 */
function launchSummary(launch: LaunchSpec | null): ReviewRow[] {
  const rows: ReviewRow[] = [];
  const add = (label: string, value: string) => {
    if (value) rows.push({ label, value });
  };
  const bootstrap = launch?.bootstrap;
  if (bootstrap) add(t('launch.reviewBootstrap'), [bootstrap.executable, ...(bootstrap.args ?? [])].join(' '));
  add(t('launch.reviewArgs'), (launch?.args ?? []).join(' '));
  add(t('launch.reviewEnv'), envText(launch?.env));
  for (const [mode, start] of [
    ['modded', launch?.modes?.modded],
    ['clean', launch?.modes?.clean],
  ] as const) {
    add(t(mode === 'modded' ? 'launch.reviewModdedArgs' : 'launch.reviewCleanArgs'), (start?.args ?? []).join(' '));
    add(t(mode === 'modded' ? 'launch.reviewModdedEnv' : 'launch.reviewCleanEnv'), envText(start?.env));
  }
  for (const entry of launch?.optionArgs ?? []) {
    const option = entry.equals === undefined ? entry.option : `${entry.option} = ${String(entry.equals)}`;
    add(t('launch.reviewOptionArgs', { option }), (entry.args ?? []).join(' '));
    add(t('launch.reviewOptionEnv', { option }), envText(entry.env));
  }
  return rows;
}

/** Asks the user to review a launch method before it is used: it starts a program with its author's arguments. */
export function LaunchReviewDialog({ method, onClose, onConfirm }: { method: LaunchMethod; onClose: () => void; onConfirm: () => void }) {
  const summary = launchSummary(method.launch);
  return (
    <Dialog
      title={t('launch.reviewTitle')}
      onClose={onClose}
      wide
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
        {method.authors.length ? ` · ${method.authors.join(', ')}` : ''}
      </p>
      <p>{method.summary}</p>
      <p>{t('launch.reviewBody')}</p>
      <dl className="review-definition">
        <dt>{t('launch.reviewProgram')}</dt>
        <dd className="mono">{method.fileNames.join(', ')}</dd>
        {summary.map((row, n) => (
          <Fragment key={n}>
            <dt>{row.label}</dt>
            <dd className="mono">{row.value}</dd>
          </Fragment>
        ))}
      </dl>
      {method.compatibility.length > 0 && (
        <>
          <h3>{t('launch.reviewChecks')}</h3>
          <ul className="review-checks">
            {method.compatibility.map((c, n) => (
              <li key={`${c.kind}-${n}`} data-status={c.status}>
                {c.label}: {t(CHECK_STATUS[c.status])}
                {c.message ? ` · ${c.message}` : ''}
              </li>
            ))}
          </ul>
        </>
      )}
    </Dialog>
  );
}
