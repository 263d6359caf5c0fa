import { useState } from 'react';
import { Link, useLocation } from 'react-router';
import { useCommand, useJobs } from '../app/RuntimeContext';
import { activeDownloadCount } from '../library/downloadActions';
import { useDownloads } from '../library/useDownloads';
import { formatNumber, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { useLibraryStatus } from '../library/libraryStatus';
import { Icon, type IconName } from './Icons';
import { ThemeSwitch } from './ThemeSwitch';

// `also`: pages below another address that belong to the entry (the catalogue's search, categories
// and creators belong to Browse). A mod's page belongs to the entry the player came from.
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

/** The entry a page of its own address belongs to. */
function entryOfPath(pathname: string): string | null {
  const under = (p: string) => pathname === p || pathname.startsWith(p.endsWith('/') ? p : `${p}/`);
  return items.find((item) => (item.end ? pathname === item.to : under(item.to) || (item.also?.some(under) ?? false)))?.to ?? null;
}

/** The mod a mod's page shows, "owner/slug", or null elsewhere. */
const modOfPath = (pathname: string) => /^\/mods\/([^/]+)\/([^/]+)\/?$/u.exec(pathname)?.slice(1).map(decodeURIComponent).join('/') ?? null;

interface Trail {
  key: string;
  /** Per history entry: the entry marked when the player left for it (null: the first page). */
  from: Record<string, string | null>;
  shown: string | null;
}

/**
 * The entry to mark. A mod's page belongs to where the player came from (Browse, a search, a
 * collection, the dashboard...), the library only for an installed mod reached from the library;
 * opened first (a link from outside or a notification's, a reload) it belongs to the library when the mod is installed
 * and to Browse when it is not. Back and forward find each page's entry as it was.
 */
function useMarkedEntry(): string | null {
  const location = useLocation();
  const modRef = modOfPath(location.pathname);
  const status = useLibraryStatus(modRef !== null ? [modRef] : []);
  const state = modRef ? status.data?.[modRef]?.status : undefined;
  const installed = state === undefined ? null : state !== 'notInstalled';
  const [trail, setTrail] = useState<Trail>(() => ({ key: location.key, from: { [location.key]: null }, shown: null }));
  let next = trail;
  if (trail.key !== location.key) {
    // A page a link opened (a notification's) is no step from the page it was opened on.
    const opened = (location.state as { openedByLink?: boolean } | null)?.openedByLink === true;
    const from = Object.hasOwn(trail.from, location.key) ? (trail.from[location.key] ?? null) : opened ? null : trail.shown;
    next = { key: location.key, from: { ...trail.from, [location.key]: from }, shown: trail.shown };
  }
  const from = next.from[location.key] ?? null;
  let marked: string | null;
  if (modRef === null) marked = entryOfPath(location.pathname);
  else if (from === '/mods') marked = installed === false ? '/browse' : '/mods';
  else if (from === null) marked = installed ? '/mods' : '/browse';
  else marked = from;
  if (next !== trail || next.shown !== marked) setTrail({ ...next, shown: marked });
  return marked;
}

export function Sidebar() {
  const downloads = useDownloads();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const signedIn = auth.data?.state === 'signedIn' || auth.data?.state === 'offlineGrace';
  const updates = useCommand('updates_check', undefined, { enabled: signedIn });
  useJobs();
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const marked = useMarkedEntry();
  const shown = items.filter((item) => !item.flag || (info.data?.flags[item.flag] ?? false));
  const activeDownloads = downloads.data ? activeDownloadCount(downloads.data) : 0;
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
              {marked === item.to ? (
                <Link to={item.to} className="sidebar__link active" aria-current="page">
                  {content}
                </Link>
              ) : (
                <Link to={item.to} className="sidebar__link">
                  {content}
                </Link>
              )}
            </li>
          );
        })}
      </ul>
      <ThemeSwitch />
    </nav>
  );
}
