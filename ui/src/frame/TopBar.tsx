import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { useQueryClient } from '@tanstack/react-query';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { formatDate, t } from '../i18n/i18n';
import { queryKey } from '../state/queryKeys';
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

/** Shows whether the account can reach the service; offline grace names its end. */
export function NetworkButton() {
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const [browserOnline] = useState(() => navigator.onLine);
  const state = auth.data;
  const grace = state?.state === 'offlineGrace';
  const online = browserOnline && !grace;
  const label = grace ? t('top.network.grace', { until: formatDate(state.until, true) }) : online ? t('top.network.online') : t('top.network.offline');
  return (
    <button type="button" className={`icon-button network ${online ? 'network--online' : 'network--offline'}`} aria-label={label} title={label}>
      <Icon name={online ? 'wifi' : 'wifiOff'} />
    </button>
  );
}

/**
 * The account in the top bar. Signed out it signs in; signed in it opens a small menu: the
 * account's settings, completing the profile when the account still needs one, and signing out.
 */
function AccountButton() {
  const { commands } = useRuntime();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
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
  const setAuth = (p: Promise<unknown>) =>
    void p.then((s) => queryClient.setQueryData(queryKey('auth_state'), s)).catch(() => {});
  if (!state || state.state === 'signedOut' || state.state === 'expired') {
    return (
      <button type="button" className="button" onClick={() => setAuth(commands.auth_sign_in())}>
        <Icon name="user" size={16} />
        {t('top.signIn')}
      </button>
    );
  }
  if (state.state === 'signingIn') {
    return (
      <button type="button" className="button" disabled>
        {t('top.signingIn')}
      </button>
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
            onClick={() => {
              setOpen(false);
              setAuth(commands.auth_sign_out());
            }}
          >
            {t('top.signOut')}
          </button>
        </div>
      )}
    </div>
  );
}
