import { useState } from 'react';
import { formatBytes, t } from '../../i18n/i18n';
import { ErrorNotice } from '../ErrorNotice';
import { Modal } from './Modal';

/** An install plan as the catalogue pages show it before the user starts it. */
export interface PlanView {
  planId: string;
  items: unknown[];
  totalBytes?: number;
  requiresCodeConsent?: boolean;
  issues?: unknown[];
}

interface PlanItem {
  ref?: string;
  name?: string;
  version?: string;
  action?: string;
}

/**
 * The install dialog of the catalogue: what the plan installs, the consent code needs, and the
 * button that starts it. `start` runs the plan (install_execute, collection_install ...).
 */
export function InstallPlanDialog({
  title,
  plan,
  start,
  onClose,
  onStarted,
}: {
  title: string;
  plan: PlanView;
  start: (planId: string, codeConsent: boolean) => Promise<{ jobId: string }>;
  onClose: () => void;
  onStarted?: (jobId: string) => void;
}) {
  const [consent, setConsent] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const needsConsent = Boolean(plan.requiresCodeConsent);
  const items = plan.items as PlanItem[];
  const run = () => {
    setBusy(true);
    setError(null);
    start(plan.planId, consent)
      .then((job) => {
        onStarted?.(job.jobId);
        onClose();
      })
      .catch((e: unknown) => {
        setError(e);
        setBusy(false);
      });
  };
  return (
    <Modal title={title} onClose={onClose} className="install-dialog">
      {items.length > 0 ? (
        <ul className="install-dialog__items">
          {items.map((item, i) => (
            <li key={item.ref ?? i}>
              {item.name ?? item.ref ?? t('cat.install.item')}
              {item.version && <span className="muted"> {item.version}</span>}
            </li>
          ))}
        </ul>
      ) : (
        <p>{t('cat.install.ready')}</p>
      )}
      {plan.totalBytes != null && plan.totalBytes > 0 && <p>{t('cat.install.size', { size: formatBytes(plan.totalBytes) })}</p>}
      {needsConsent && (
        <label className="check">
          <input type="checkbox" checked={consent} onChange={(e) => setConsent(e.target.checked)} />
          {t('cat.install.codeConsent')}
        </label>
      )}
      {error != null && <ErrorNotice error={error} onRetry={run} />}
      <div className="dialog__actions">
        <button type="button" className="button button--quiet" onClick={onClose}>
          {t('cat.cancel')}
        </button>
        <button type="button" className="button button--primary" disabled={busy || (needsConsent && !consent)} onClick={run}>
          {t('cat.install.start')}
        </button>
      </div>
    </Modal>
  );
}

/** Asks for a plan, then shows it; the error of a failed plan shows in the caller's place. */
export function usePlanFlow() {
  const [plan, setPlan] = useState<PlanView | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [busy, setBusy] = useState(false);
  const open = (make: () => Promise<PlanView>) => {
    setBusy(true);
    setError(null);
    make()
      .then(setPlan)
      .catch(setError)
      .finally(() => setBusy(false));
  };
  return { plan, error, busy, open, close: () => setPlan(null) };
}

