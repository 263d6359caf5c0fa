import { Link, NavLink, useLocation } from 'react-router';
import { useCommand, useJobs } from '../app/RuntimeContext';
import { formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { Icon, type IconName } from './Icons';
import { ThemeSwitch } from './ThemeSwitch';

const ACTIVE_DOWNLOAD = new Set(['queued', 'downloading', 'verifying', 'installing']);

// `also`: pages below another address that belong to the entry (the catalogue's search, categories
// and creators belong to Browse).
const items: { to: string; label: MessageKey; icon: IconName; end?: boolean; flag?: string; also?: string[] }[] = [
  { to: '/', label: 'nav.dashboard', icon: 'dashboard', end: true },
  { to: '/mods', label: 'nav.mods', icon: 'mods' },
  { to: '/load-order', label: 'nav.loadOrder', icon: 'loadOrder' },
  { to: '/downloads', label: 'nav.downloads', icon: 'downloads' },
  { to: '/updates', label: 'nav.updates', icon: 'updates' },
  { to: '/profiles', label: 'nav.profiles', icon: 'profiles' },
  { to: '/browse', label: 'nav.browse', icon: 'browse', also: ['/search', '/c/', '/u/'] },
  { to: '/collections', label: 'nav.collections', icon: 'collections', flag: 'collections' },
  { to: '/studio', label: 'nav.studio', icon: 'studio' },
  { to: '/settings', label: 'nav.settings', icon: 'settings' },
];

export function Sidebar() {
  const downloads = useCommand('downloads_list');
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const updates = useCommand('updates_check', undefined, { enabled: signedIn });
  useJobs();
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const { pathname } = useLocation();
  const belongs = (also: string[] | undefined) => also?.some((p) => pathname === p || pathname.startsWith(p.endsWith('/') ? p : `${p}/`)) ?? false;
  const shown = items.filter((item) => !item.flag || (info.data?.flags[item.flag] ?? false));
  const activeDownloads = downloads.data?.filter((d) => ACTIVE_DOWNLOAD.has(d.state)).length ?? 0;
  const pendingUpdates = updates.data?.filter((u) => u.updatePolicy !== 'never').length ?? 0;
  const badge = (to: string) => {
    if (to === '/downloads' && activeDownloads > 0) return { n: activeDownloads, label: t('nav.activeDownloads', { count: activeDownloads }) };
    if (to === '/updates' && pendingUpdates > 0) return { n: pendingUpdates, label: t('nav.pendingUpdates', { count: pendingUpdates }) };
    return null;
  };
  return (
    <nav className="sidebar" aria-label={t('frame.nav')}>
      <ul className="sidebar__list">
        {shown.map((item) => {
          const b = badge(item.to);
          const content = (
            <>
              <Icon name={item.icon} />
              <span className="sidebar__label">{t(item.label)}</span>
              {b && (
                <span className="badge" data-testid={`badge-${item.to.slice(1)}`}>
                  <span aria-hidden="true">{formatNumber(b.n)}</span>
                  <span className="visually-hidden">{b.label}</span>
                </span>
              )}
            </>
          );
          return (
            <li key={item.to}>
              {belongs(item.also) ? (
                <Link to={item.to} className="sidebar__link active" aria-current="page">
                  {content}
                </Link>
              ) : (
                <NavLink to={item.to} end={item.end ?? false} className="sidebar__link">
                  {content}
                </NavLink>
              )}
            </li>
          );
        })}
      </ul>
      <ThemeSwitch />
    </nav>
  );
}
