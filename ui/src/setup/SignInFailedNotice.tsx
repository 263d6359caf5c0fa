import { useSyncExternalStore } from 'react';
import { useRuntime, useSession } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import { isOffline } from '../state/connection';

/**
 * A sign-in that went back to signed out without the player ending it: the sign-in page could not
 * be reached or refused. Said until it is put away or the next sign-in starts; offline, in the
 * words of a sign-in that needs the service.
 */
export function SignInFailedNotice() {
  const { session, connection } = useRuntime();
  const { signInFailed } = useSession();
  const known = useSyncExternalStore(connection.store.subscribe, connection.store.get);
  if (!signInFailed) return null;
  return (
    <div className="error-notice" role="alert" data-sign-in-failed="">
      <p className="error-notice__title">{t('signIn.failedTitle')}</p>
      <p className="error-notice__message">{isOffline(known) ? t('signIn.offline') : t('signIn.failed')}</p>
      <div className="row">
        <button type="button" className="button button--quiet" onClick={() => session.set((s) => ({ ...s, signInFailed: false }))}>
          {t('notice.dismiss')}
        </button>
      </div>
    </div>
  );
}
