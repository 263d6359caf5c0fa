import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useCommand, useRuntime, useSession } from '../app/RuntimeContext';
import { ErrorNotice, signInFailureText } from '../components/ErrorNotice';
import { formatDate, t } from '../i18n/i18n';
import { useAction } from '../library/useAction';
import { useAuthActions } from '../setup/useAuthActions';
import { SignInFailedNotice } from '../setup/SignInFailedNotice';
import { isOffline } from '../state/connection';
import { Icon } from './Icons';
import { NotificationsPanel } from '../setup/NotificationsPanel';

export function TopBar() {
  return (
    <header className="topbar">
      <SearchBox />
      <div className="topbar__actions">
        <NetworkButton />
        <NotificationsPanel />
        <AccountButton />
      </div>
    </header>
  );
}

function SearchBox() {
  const navigate = useNavigate();
  const location = useLocation();
  // The box shows the search on screen: the query of the search page, and nothing elsewhere.
  const shownQuery = location.pathname === '/search' ? (new URLSearchParams(location.search).get('q') ?? '') : '';
  const [q, setQ] = useState(shownQuery);
  const [seen, setSeen] = useState(shownQuery);
  if (seen !== shownQuery) {
    setSeen(shownQuery);
    setQ(shownQuery);
  }
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const text = q.trim();
    if (text) void navigate(`/search?q=${encodeURIComponent(text)}`);
  };
  return (
    <form className="search" role="search" onSubmit={submit}>
      <label htmlFor="top-search" className="visually-hidden">
        {t('top.search')}
      </label>
      <Icon name="search" size={16} />
      <input id="top-search" type="search" value={q} placeholder={t('top.searchPlaceholder')} onChange={(e) => setQ(e.target.value)} />
    </form>
  );
}

/** How often the header asks the web service again while it says the service is reached. */
export const SERVICE_RECHECK_MS = 15_000;

/**
 * Shows what the program knows of the web service: out of reach when the last call to it failed
 * offline, reached when a later one answered, and while nothing is known yet, what the system says
 * of the network; offline grace names its end. Offline, a press asks again what failed.
 *
 * At start the service is asked once, through the native side, unless a call has already said how
 * it stands: the program's own start-up calls (the game support refresh, the update check) reach
 * the page by no event, and without this the header would say "Online" while each of them fails.
 */
export function NetworkButton() {
  const { connection, queryClient, commands } = useRuntime();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const known = useSyncExternalStore(connection.store.subscribe, connection.store.get);
  // The service's public figures: an answer of any status means it was reached.
  const askService = useCallback(() => void commands.catalog_get({ path: '/v1/stats' }).catch(() => {}), [commands]);
  const asked = useRef(false);
  const demo = info.data?.demo;
  useEffect(() => {
    if (demo !== false || asked.current) return;
    asked.current = true;
    if (connection.store.get().service === 'unknown') askService();
  }, [demo, connection, askService]);
  const state = auth.data;
  const grace = state?.state === 'offlineGrace';
  const online = !isOffline(known) && !grace;
  // While it says online, the service is asked again now and then: a service that stopped
  // answering is otherwise only found out by the next call that happens to go to it.
  useEffect(() => {
    if (demo !== false || !online) return;
    const timer = setInterval(askService, SERVICE_RECHECK_MS);
    return () => clearInterval(timer);
  }, [demo, online, askService]);
  const label = grace
    ? t('top.network.grace', { until: formatDate(state.until, true) })
    : online
      ? t('top.network.online')
      : known.service === 'unreachable'
        ? t('top.network.unreachable')
        : t('top.network.offline');
  // What failed is asked again; with nothing failed, the service is asked for its public figures.
  const retry = () => {
    const failed = (q: { state: { status: string } }) => q.state.status === 'error';
    if (queryClient.getQueryCache().findAll({ predicate: failed }).length > 0) void queryClient.refetchQueries({ predicate: failed });
    else askService();
  };
  return (
    <button
      type="button"
      className={`icon-button network ${online ? 'network--online' : 'network--offline'}`}
      aria-label={label}
      title={label}
      data-connection={online ? 'online' : 'offline'}
      onClick={online ? undefined : retry}
    >
      <Icon name={online ? 'wifi' : 'wifiOff'} />
    </button>
  );
}

/**
 * The account in the top bar. Signed out it signs in; signed in it opens a small menu: the
 * account's settings, completing the profile when the account still needs one, signing out, and
 * switching account (signing out, then in again).
 * While a sign-in waits for the browser it can always be cancelled, and a sign-in or sign-out that
 * failed says why under the button (a sign-out the keyring refused leaves the account signed in,
 * so Sign out is offered again).
 */
function AccountButton() {
  const navigate = useNavigate();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const { signIn, signOut, cancel } = useAuthActions();
  const action = useAction();
  const stop = useAction();
  // Which of the two the failure below the button comes from.
  const [asked, setAsked] = useState<'signIn' | 'signOut'>('signIn');
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  // Escape or a click elsewhere closes the menu.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    const onDown = (e: MouseEvent) => !anchor.current?.contains(e.target as Node) && setOpen(false);
    document.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, [open]);
  const state = auth.data;
  const { signInFailed } = useSession();
  const failure =
    action.error != null ? (
      <div className="popover" role="region" aria-label={t('top.accountProblem')}>
        <ErrorNotice error={action.error} message={asked === 'signIn' ? signInFailureText(action.error) : undefined} onDismiss={action.clear} />
      </div>
    ) : signInFailed ? (
      <div className="popover" role="region" aria-label={t('top.accountProblem')}>
        <SignInFailedNotice />
      </div>
    ) : null;
  if (!state || state.state === 'signedOut' || state.state === 'expired') {
    return (
      <div className="popover-anchor">
        <button
          type="button"
          className="button"
          disabled={action.busy}
          onClick={() => {
            setAsked('signIn');
            void action.run(signIn);
          }}
        >
          <Icon name="user" size={16} />
          {t('top.signIn')}
        </button>
        {failure}
      </div>
    );
  }
  if (state.state === 'signingIn') {
    return (
      <div className="popover-anchor account__signing-in">
        <span role="status" className="account__waiting">
          <span className="spinner" aria-hidden="true" /> {t('top.signingIn')}
        </span>
        <button type="button" className="button button--quiet" disabled={stop.busy} onClick={() => void stop.run(cancel)}>
          {t('signIn.cancel')}
        </button>
        {stop.error != null && (
          <div className="popover" role="region" aria-label={t('top.accountProblem')}>
            <ErrorNotice error={stop.error} onDismiss={stop.clear} />
          </div>
        )}
      </div>
    );
  }
  const name = state.user.displayName ?? state.user.handle ?? state.user.email;
  const needsProfile = state.state === 'needsProfile';
  const go = (to: string) => {
    setOpen(false);
    void navigate(to);
  };
  return (
    <div className="popover-anchor" ref={anchor}>
      <button
        type="button"
        className="account"
        aria-expanded={open}
        aria-controls="account-menu"
        onClick={() => setOpen((o) => !o)}
      >
        <span className="account__avatar" aria-hidden="true">
          {name.slice(0, 1).toUpperCase()}
        </span>
        <span className="account__name">{name}</span>
        <span className="visually-hidden">, {t('top.account')}</span>
        {needsProfile && <span className="dot" aria-hidden="true" />}
      </button>
      {open && (
        <div id="account-menu" className="popover popover--menu" role="region" aria-label={t('top.account')}>
          <p className="popover__title">{name}</p>
          {needsProfile && (
            <button type="button" className="button button--primary" onClick={() => go('/sign-in')}>
              {t('profile.title')}
            </button>
          )}
          <button type="button" className="button button--quiet" onClick={() => go('/settings/account')}>
            {t('top.accountSettings')}
          </button>
          <button
            type="button"
            className="button button--quiet"
            disabled={action.busy}
            onClick={() => {
              setOpen(false);
              setAsked('signOut');
              void action.run(signOut);
            }}
          >
            {t('top.signOut')}
          </button>
          <button
            type="button"
            className="button button--quiet"
            disabled={action.busy}
            onClick={() => {
              setOpen(false);
              setAsked('signOut');
              void action.run(async () => {
                await signOut();
                setAsked('signIn');
                await signIn();
              });
            }}
          >
            {t('top.switchAccount')}
          </button>
        </div>
      )}
      {!open && failure}
    </div>
  );
}
