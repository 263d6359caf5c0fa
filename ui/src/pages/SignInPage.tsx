import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { useOpenExternal } from '../frame/openExternal';
import { ErrorNotice, signInFailureText } from '../components/ErrorNotice';
import { LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { useAction } from '../library/useAction';
import { ProfileForm } from '../setup/ProfileForm';
import { SignInFailedNotice } from '../setup/SignInFailedNotice';
import { useAuthActions } from '../setup/useAuthActions';
import { PageShell } from '../frame/PageShell';
import '../setup/setup.css';

/** Sign-in: start in the browser, wait (always cancellable), or complete the profile. */
export default function SignInPage() {
  const openLink = useOpenExternal();
  const auth = useCommand('auth_state');
  const { signIn, cancel } = useAuthActions();
  const action = useAction();
  const stop = useAction();
  const navigate = useNavigate();
  const state = auth.data?.state;
  const signedIn = state === 'signedIn' || state === 'offlineGrace';
  useEffect(() => {
    if (signedIn) void navigate('/', { replace: true });
  }, [signedIn, navigate]);
  return (
    <PageShell title={state === 'needsProfile' ? t('profile.title') : t('signIn.title')}>
      {!auth.data && <LoadingState />}
      {auth.data?.state === 'expired' && (
        <p className="notice" role="status">
          {t('signIn.expired')}
        </p>
      )}
      {(state === 'signedOut' || state === 'expired') && (
        <section className="section">
          <p>{t('signIn.intro')}</p>
          <button type="button" className="button button--primary" disabled={action.busy} onClick={() => void action.run(signIn)}>
            {t('signIn.start')}
          </button>
        </section>
      )}
      {auth.data?.state === 'signingIn' && (
        <section className="section" aria-live="polite">
          <p role="status" className="sign-in__waiting">
            <span className="spinner" aria-hidden="true" /> {t('signIn.waiting')}
          </p>
          {auth.data.userCode && <p className="code sign-in__code">{t('signIn.code', { code: auth.data.userCode })}</p>}
          {auth.data.verificationUri && /^https:\/\//u.test(auth.data.verificationUri) && (
            <button type="button" className="button" onClick={() => openLink(auth.data?.state === 'signingIn' ? (auth.data.verificationUri ?? '') : '')}>
              {t('signIn.openPage')}
            </button>
          )}
          <button type="button" className="button button--quiet" disabled={stop.busy} onClick={() => void stop.run(cancel)}>
            {t('signIn.cancel')}
          </button>
        </section>
      )}
      {state === 'needsProfile' && <ProfileForm />}
      {signedIn && <p role="status">{t('signIn.done')}</p>}
      {(state === 'signedOut' || state === 'expired') && <SignInFailedNotice />}
      {action.error != null && <ErrorNotice error={action.error} message={signInFailureText(action.error)} />}
      {stop.error != null && <ErrorNotice error={stop.error} />}
    </PageShell>
  );
}
