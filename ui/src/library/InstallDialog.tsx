import { useCallback, useEffect, useRef, useState } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import { ErrorNotice, offersRetry } from '../components/ErrorNotice';
import { LoadingState } from '../components/States';
import { formatBytes, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { IpcError, toIpcError } from '../ipc/errors';
import { Dialog } from './Dialog';
import { IssueList } from './IssueList';
import { asPlan, type InstallPlan } from './records';
import { TrustBadges } from './TrustBadges';
import { refusedForConsent, useJob, useStartJob } from './useAction';

interface Props {
  title: string;
  /** Asks for the plan: `install_plan`, `loader_install`, `profile_missing_plan`... */
  plan: () => Promise<unknown>;
  /** Runs the plan; `install_execute` unless the plan's own command is needed. */
  execute?: (plan: InstallPlan, codeConsent: boolean) => Promise<{ jobId: string }>;
  /** After the install's job ended well, before the dialog closes. */
  onInstalled?: () => void;
  onClose: () => void;
}

type Phase = { kind: 'planning' } | { kind: 'plan'; plan: InstallPlan } | { kind: 'failed'; error: unknown };

/**
 * Every install the user reviews: the items with why each is there, sizes, compatibility, scan
 * and trust, the conflicts and issues. Install stays off while an issue is an error or code
 * consent is asked and not given. A job that fails, or a plan the native side no longer holds,
 * leads back to planning.
 */
export function InstallDialog({ title, plan: makePlan, execute, onInstalled, onClose }: Props) {
  const { commands } = useRuntime();
  const startJob = useStartJob();
  const [phase, setPhase] = useState<Phase>({ kind: 'planning' });
  const [consent, setConsent] = useState(false);
  // The plan said no code, the package held some: the native side refused it for want of consent,
  // so the next plan asks for it whatever it says.
  const [consentAsked, setConsentAsked] = useState(false);
  const [jobId, setJobId] = useState<string | null>(null);
  const [runError, setRunError] = useState<unknown>(null);
  const job = useJob(jobId);

  const replan = useCallback(() => {
    setPhase({ kind: 'planning' });
    setJobId(null);
    setRunError(null);
    setConsent(false);
    makePlan()
      .then((p) => setPhase({ kind: 'plan', plan: asPlan(p) }))
      .catch((e: unknown) => setPhase({ kind: 'failed', error: e }));
  }, [makePlan]);

  useEffect(() => {
    replan();
    // Planning starts once per dialog; later plans come from the user's retry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const ended = useRef(false);
  useEffect(() => {
    if (job?.status !== 'ok' || ended.current) return;
    ended.current = true;
    onInstalled?.();
    onClose();
  }, [job?.status, onInstalled, onClose]);

  useEffect(() => {
    if (job?.status !== 'failed' || consentAsked || !refusedForConsent(job.error)) return;
    setConsentAsked(true);
    replan();
  }, [job?.status, job?.error, consentAsked, replan]);

  const plan = phase.kind === 'plan' ? phase.plan : null;
  const blocking = plan?.issues.some((i) => i.severity === 'error') ?? false;
  const needsConsent = (plan?.requiresCodeConsent ?? false) || consentAsked;
  const running = job?.status === 'running' || (jobId !== null && !job);
  const jobFailed = job?.status === 'failed';

  const install = async () => {
    if (!plan) return;
    setRunError(null);
    try {
      const run = execute ?? ((p, c) => commands.install_execute({ planId: p.planId, codeConsent: c }));
      const { jobId: id } = await run(plan, needsConsent && consent);
      setJobId(startJob(id, title, { kind: 'install' }));
    } catch (e) {
      setRunError(e);
    }
  };

  const staleError = runError && toIpcError(runError).code === 'NOT_FOUND';
  const failure = jobFailed ? (job?.error ?? new IpcError('INTERNAL', t('jobs.failed'))) : runError;
  // Planning again is offered once: by the failure's notice when it has a retry, else here.
  const planAgain = (jobFailed || staleError) && !offersRetry(failure);

  return (
    <Dialog
      title={title}
      onClose={onClose}
      wide
      actions={
        <>
          <button type="button" className="button button--quiet" onClick={onClose}>
            {running ? t('install.hide') : t('common.cancel')}
          </button>
          {planAgain && (
            <button type="button" className="button" onClick={replan}>
              {t('install.planAgain')}
            </button>
          )}
          {!jobFailed && !staleError && (
            <button
              type="button"
              className="button button--primary"
              disabled={!plan || blocking || (needsConsent && !consent) || running}
              onClick={() => void install()}
            >
              {running ? t('install.installing') : t('install.install')}
            </button>
          )}
        </>
      }
    >
      {phase.kind === 'planning' && <LoadingState label={t('install.planning')} />}
      {phase.kind === 'failed' && <ErrorNotice error={phase.error} onRetry={replan} />}
      {plan && (
        <div className="plan" data-plan-id={plan.planId}>
          <p className="plan__summary">
            {t('install.summary', { count: plan.items.filter((i) => !i.alreadyInstalled).length, size: formatBytes(plan.totalBytes) })}{' '}
            <span className={`chip chip--${plan.compat === 'compatible' ? 'ok' : plan.compat === 'incompatible' ? 'danger' : 'warn'}`}>
              {t(`compat.${plan.compat}` as MessageKey)}
            </span>
          </p>
          <ul className="plan__items" aria-label={t('install.items')}>
            {plan.items.map((item) => (
              <li key={item.ref} className="plan__item">
                <span className="plan__name">
                  {item.name} <span className="muted">{item.version}</span>
                </span>
                <span className="chip">{t(`install.reason.${item.reason}` as MessageKey)}</span>
                <span className="muted">{item.alreadyInstalled ? t('install.already') : formatBytes(item.sizeBytes)}</span>
                <span className={`chip chip--${item.compat === 'compatible' ? 'ok' : 'warn'}`}>{t(`compat.${item.compat}` as MessageKey)}</span>
                <TrustBadges verifiedCreator={item.verifiedCreator} scanStatus={item.scanStatus} hasCode={item.hasCode} />
              </li>
            ))}
          </ul>
          {plan.conflicts.length > 0 && (
            <section aria-label={t('install.conflicts')}>
              <h3>{t('install.conflicts')}</h3>
              <ul>
                {plan.conflicts.map((c) => (
                  <li key={c.ref}>
                    <strong>{c.ref}</strong>: {c.reason}
                  </li>
                ))}
              </ul>
            </section>
          )}
          {plan.issues.length > 0 && <IssueList issues={plan.issues} label={t('install.issues')} />}
          {needsConsent && (
            <label className="consent">
              <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
              <span>{t('install.consent')}</span>
            </label>
          )}
        </div>
      )}
      {running && job && (
        <progress className="job__bar" aria-label={title} {...(job.total > 0 ? { max: job.total, value: job.done } : {})} />
      )}
      {failure != null && failure !== false && <ErrorNotice error={failure} onRetry={replan} />}
    </Dialog>
  );
}
