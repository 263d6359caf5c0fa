import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';

/**
 * Which report a new answer tells of. The first answer of this run only sets the id that counts as
 * seen (`seen` undefined until then); a later answer tells of its report when it brings another id.
 */
export function nextSeenReport(seen: string | null | undefined, id: string | null): { seen: string | null; tell: boolean } {
  if (seen === undefined) return { seen: id, tell: false };
  if (id !== null && id !== seen) return { seen: id, tell: true };
  return { seen, tell: false };
}

/**
 * Wherever the player is: what an automatic update run did since the app started, once per run. The
 * report is asked at start and again after every change of the library.
 */
export function AutoUpdateReportNotice() {
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const report = useCommand('updates_auto_report', undefined, { enabled: signedIn });
  const seen = useRef<string | null | undefined>(undefined);
  const [shown, setShown] = useState<NonNullable<typeof report.data> | null>(null);
  const answer = report.data;
  useEffect(() => {
    if (answer === undefined) return;
    const next = nextSeenReport(seen.current, answer?.id ?? null);
    seen.current = next.seen;
    if (next.tell && answer) setShown(answer);
  }, [answer]);
  if (!shown) return null;
  return (
    <div className="notices">
      <div className="notice" role="status" data-notice="autoUpdate">
        <span>
          {shown.updated.length > 0 && t('autoReport.updated', { count: shown.updated.length })}{' '}
          {shown.needsConsent.length > 0 && t('autoReport.review', { names: shown.needsConsent.map((i) => i.name).join(', ') })}
        </span>
        {shown.needsConsent.length > 0 && (
          <Link className="button" to="/updates">
            {t('nav.updates')}
          </Link>
        )}
        <button type="button" className="button button--quiet" onClick={() => setShown(null)}>
          {t('notice.dismiss')}
        </button>
      </div>
    </div>
  );
}
