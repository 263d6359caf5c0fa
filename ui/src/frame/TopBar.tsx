import { useEffect, useRef, useState, useSyncExternalStore, type FormEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { formatDate, t } from '../i18n/i18n';
import { useAction } from '../library/useAction';
import { useAuthActions } from '../setup/useAuthActions';
import { byHandAddress, SignInByHand } from '../setup/SignInByHand';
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

/**
 * Shows what the program knows of the web service: out of reach when the last call to it failed
 * offline, reached when a later one answered, and while nothing is known yet, what the system says
 * of the network; offline grace names its end. Offline, a press asks again what failed.
 */
export function NetworkButton() {
  const { connection, queryClient, commands } = useRuntime();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const known = useSyncExternalStore(connection.store.subscribe, connection.store.get);
  const state = auth.data;
  const grace = state?.state === 'offlineGrace';
  const online = !isOffline(known) && !grace;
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
    else void commands.catalog_get({ path: '/v1/stats' }).catch(() => {});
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
 * account's settings, completing the profile when the account still needs one, and signing out.
 * While a sign-in waits for the browser it can always be cancelled, and a sign-in or sign-out that
 * failed says why under the button (a sign-out the keyring refused leaves the account signed in,
 * so Sign out is offered again).
 */
function AccountButton() {
  const navigate = useNavigate();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const { signIn, signOut, cancel } = useAuthActions();
  const action = useAction();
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
  const failure =
    action.error != null ? (
      <div className="popover" role="region" aria-label={t('top.accountProblem')}>
        <ErrorNotice error={action.error} onDismiss={action.clear} />
      </div>
    ) : null;
  if (!state || state.state === 'signedOut' || state.state === 'expired') {
    return (
      <div className="popover-anchor">
        <button type="button" className="button" disabled={action.busy} onClick={() => void action.run(signIn)}>
          <Icon name="user" size={16} />
          {t('top.signIn')}
        </button>
        {failure}
      </div>
    );
  }
  if (state.state === 'signingIn') {
    const byHand = byHandAddress(state);
    return (
      <div className="popover-anchor account__signing-in">
        <span role="status" className="account__waiting">
          <span className="spinner" aria-hidden="true" /> {t('top.signingIn')}
        </span>
        <button type="button" className="button button--quiet" onClick={() => void cancel().catch(() => {})}>
          {t('signIn.cancel')}
        </button>
        {byHand !== null && (
          <div className="popover popover--wide" role="region" aria-label={t('top.accountProblem')}>
            <SignInByHand address={byHand} />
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
              void action.run(signOut);
            }}
          >
            {t('top.signOut')}
          </button>
        </div>
      )}
      {!open && failure}
    </div>
  );
}
