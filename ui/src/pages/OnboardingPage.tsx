import { useState } from 'react';
import { useNavigate } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { ErrorNotice, signInFailureText } from '../components/ErrorNotice';
import { LoadingState } from '../components/States';
import { t } from '../i18n/i18n';
import { AddGame } from '../setup/AddGame';
import { LaunchMethodControls, useLaunchSetup } from '../setup/LaunchSection';
import { firstRunStep, setFirstRunStep, type FirstRunStep } from '../setup/firstRun';
import { useAction } from '../library/useAction';
import { authUser, useAuthActions } from '../setup/useAuthActions';
import { PageShell } from '../frame/PageShell';
import { SignInFailedNotice } from '../setup/SignInFailedNotice';
import '../setup/setup.css';

type Step = 'game' | 'account' | 'launch';
const STEPS: Step[] = ['game', 'account', 'launch'];
const resumeAt = (s: FirstRunStep): Step => (s === 'account' || s === 'launch' ? s : 'game');

/** The first run: find or add the game, then (optional) sign in and the launch method; ends on the dashboard. */
export default function OnboardingPage() {
  const navigate = useNavigate();
  const games = useCommand('games_list');
  const hasGame = (games.data?.length ?? 0) > 0;
  const [step, setStep] = useState<Step>(() => resumeAt(firstRunStep()));
  const current: Step = step !== 'game' && !hasGame && games.data ? 'game' : step;
  const go = (next: Step) => {
    setFirstRunStep(next);
    setStep(next);
  };
  const finish = (how: 'done' | 'skipped') => {
    setFirstRunStep(how);
    void navigate('/', { replace: true });
  };
  return (
    <PageShell title={t('onboarding.title')}>
      <ol className="steps" aria-label={t('onboarding.steps')}>
        {STEPS.map((s) => (
          <li key={s} className={s === current ? 'steps__item steps__item--current' : 'steps__item'} aria-current={s === current ? 'step' : undefined}>
            {t(`onboarding.step${s[0]!.toUpperCase()}${s.slice(1)}` as 'onboarding.stepGame')}
          </li>
        ))}
      </ol>
      {current === 'game' && (
        <section className="section" aria-label={t('onboarding.stepGame')}>
          <p>{t('onboarding.intro')}</p>
          <AddGame autoDetect onAdded={() => go('account')} />
        </section>
      )}
      {current === 'account' && <AccountStep />}
      {current === 'launch' && <LaunchStep />}
      <div className="row onboarding__actions">
        {!hasGame && (
          <button type="button" className="button button--quiet" onClick={() => finish('skipped')}>
            {t('onboarding.skip')}
          </button>
        )}
        {hasGame && current === 'game' && (
          <button type="button" className="button button--primary" onClick={() => go('account')}>
            {t('onboarding.next')}
          </button>
        )}
        {current === 'account' && (
          <button type="button" className="button button--primary" onClick={() => go('launch')}>
            {t('onboarding.next')}
          </button>
        )}
        {current === 'launch' && (
          <button type="button" className="button button--primary" onClick={() => finish('done')}>
            {t('onboarding.finish')}
          </button>
        )}
      </div>
    </PageShell>
  );
}

function AccountStep() {
  const { signIn, cancel } = useAuthActions();
  const auth = useCommand('auth_state');
  const start = useAction();
  const stop = useAction();
  const state = auth.data?.state;
  const user = authUser(auth.data);
  return (
    <section className="section" aria-label={t('onboarding.stepAccount')}>
      <p>{t('onboarding.accountIntro')}</p>
      {state === 'signedIn' || state === 'offlineGrace' ? (
        <p role="status">{t('onboarding.signedInAs', { name: user?.displayName ?? user?.email ?? '' })}</p>
      ) : state === 'signingIn' ? (
        <>
          <p role="status">{t('signIn.waiting')}</p>
          <button type="button" className="button button--quiet" disabled={stop.busy} onClick={() => void stop.run(cancel)}>
            {t('signIn.cancel')}
          </button>
        </>
      ) : (
        <button type="button" className="button" disabled={start.busy} onClick={() => void start.run(signIn)}>
          {t('signIn.start')}
        </button>
      )}
      {(state === 'signedOut' || state === 'expired' || state === undefined) && <SignInFailedNotice />}
      {start.error != null && <ErrorNotice error={start.error} message={signInFailureText(start.error)} />}
      {stop.error != null && <ErrorNotice error={stop.error} onDismiss={stop.clear} />}
    </section>
  );
}

/** The launch step: the active install's method (the default start or a launcher), optional. */
function LaunchStep() {
  const games = useCommand('games_list');
  const install = games.data?.find((g) => g.active) ?? games.data?.[0];
  return (
    <section className="section onboarding__launch" aria-label={t('onboarding.stepLaunch')}>
      <p>{t('onboarding.launchIntro')}</p>
      {install && <LaunchChoice installId={install.id} />}
      <p className="muted">{t('onboarding.launchLater')}</p>
    </section>
  );
}

function LaunchChoice({ installId }: { installId: string }) {
  const launch = useLaunchSetup(installId);
  if (launch.setup) return <LaunchMethodControls launch={launch} />;
  return launch.raw.error ? <ErrorNotice error={launch.raw.error} onRetry={() => void launch.raw.refetch()} /> : <LoadingState />;
}
