import { useEffect, useState } from 'react';
import { useRuntime, useSession } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { Dialog } from './Dialog';
import { appUpdateInfoSchema, type AppUpdateInfo } from './records';
import { useAction } from './useAction';

/**
 * The program's own update: every opening checks the feed once and shows what that check offers;
 * an update announced already stands meanwhile. A forced update has no "later".
 */
export function AppUpdateDialog({ onClose }: { onClose: () => void }) {
  const { commands } = useRuntime();
  const { appUpdate } = useSession();
  const [info, setInfo] = useState<AppUpdateInfo | null | undefined>(appUpdate ?? undefined);
  const check = useAction();
  const install = useAction();
  const [installing, setInstalling] = useState(false);

  useEffect(() => {
    void check.run(async () => {
      const answer = await commands.app_update_check();
      const parsed = appUpdateInfoSchema.nullable().safeParse(answer ?? null);
      setInfo(parsed.success ? parsed.data : null);
    });
    // One check per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const forced = Boolean(info?.forced);
  // A successful install never answers (the program ends for the installer), so the button says
  // it is installing while the call runs, not only after an answer.
  const start = () =>
    void install.run(async () => {
      await commands.app_update_install();
      setInstalling(true);
    });
  const installingNow = install.busy || installing;

  return (
    <Dialog
      title={t('appUpdate.title')}
      onClose={forced && !check.error ? () => {} : onClose}
      actions={
        <>
          {!forced && (
            <button type="button" className="button button--quiet" onClick={onClose}>
              {info ? t('appUpdate.later') : t('common.close')}
            </button>
          )}
          {info && (
            <button type="button" className="button button--primary" disabled={installingNow} onClick={start}>
              {installingNow ? t('appUpdate.installing') : t('appUpdate.install', { version: info.version })}
            </button>
          )}
        </>
      }
    >
      {check.busy && !info && <LoadingState label={t('appUpdate.checking')} />}
      {!!check.error && <ErrorNotice error={check.error} />}
      {info === null && !check.busy && !check.error && <p>{t('appUpdate.upToDate')}</p>}
      {info && (
        <>
          <p>
            {t('appUpdate.available', { version: info.version })}
            {info.critical && <span className="chip chip--danger">{t('appUpdate.critical')}</span>}
          </p>
          {forced && <p>{t('appUpdate.forced')}</p>}
          {info.notes && <pre className="notes">{info.notes}</pre>}
        </>
      )}
      {!!install.error && <ErrorNotice error={install.error} onRetry={start} />}
    </Dialog>
  );
}
