import { useOpenExternal } from '../frame/openExternal';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { showsPage } from '../app/pageRoutes';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { formatDate, t } from '../i18n/i18n';
import type { NotificationPage, PlatformNotification } from '../ipc/schemas';
import { Icon } from '../frame/Icons';
import { queryKey } from '../state/queryKeys';
import { storeAnswer } from '../state/storeAnswer';

// The service links by its web site's paths; where the app names a page differently, the app's name.
const SITE_PATHS: [RegExp, string][] = [[/^\/creator(?=$|[/?#])/, '/studio']];

/** The app's page for a site path, or null when no page of the app shows it. */
function appPath(href: string): string | null {
  const to = SITE_PATHS.reduce((path, [site, app]) => path.replace(site, app), href);
  return showsPage(to.split(/[?#]/)[0]!) ? to : null;
}

/** Where a notification's link leads: a page of the app, an outside web page, or nowhere. */
export function notificationTarget(href: string | null): { kind: 'app' | 'web'; to: string } | null {
  if (!href) return null;
  if (href.startsWith('/') && !href.startsWith('//') && !href.startsWith('/\\')) {
    const to = appPath(href);
    return to ? { kind: 'app', to } : null;
  }
  try {
    const url = new URL(href);
    if (url.protocol === 'https:' || url.protocol === 'http:') return { kind: 'web', to: url.href };
  } catch {
    // Not a link we can follow.
  }
  return null;
}

/** Marks notifications read in a page as shown: at once, before the service answers. */
export function markedRead(page: NotificationPage, ids: string[] | 'all', at: string): NotificationPage {
  let newly = 0;
  const items = page.items.map((n) => {
    if (n.readAt || (ids !== 'all' && !ids.includes(n.id))) return n;
    newly++;
    return { ...n, readAt: at };
  });
  return { ...page, items, unread: ids === 'all' ? 0 : Math.max(0, page.unread - newly) };
}

const FIRST = { cursor: null };
/** How long the first page counts as fresh, and how often it is read again (also in the background). */
export const NOTIFICATIONS_FRESH_MS = 60_000;
export const NOTIFICATIONS_EVERY_MS = 240_000;

/** The top bar's notifications: the first page while signed in, read marks at once. */
export function NotificationsPanel() {
  const { commands, queryClient } = useRuntime();
  const openLink = useOpenExternal();
  const navigate = useNavigate();
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const signedIn = auth.data?.state === 'signedIn';
  const key = queryKey('notifications_list', FIRST);
  const first = useCommand('notifications_list', FIRST, {
    enabled: signedIn,
    staleTime: NOTIFICATIONS_FRESH_MS,
    refetchInterval: NOTIFICATIONS_EVERY_MS,
    refetchIntervalInBackground: true,
  });
  // Read again when the window gets the focus, unless the page is still fresh.
  useEffect(() => {
    if (!signedIn) return;
    const onFocus = () => void queryClient.refetchQueries({ queryKey: key, stale: true, type: 'active' });
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn, queryClient]);
  const [open, setOpen] = useState(false);
  const page = first.data;
  const unread = page?.unread ?? 0;
  const items = page?.items ?? [];

  const mark = (ids: string[] | 'all') => {
    const at = new Date().toISOString();
    const before = queryClient.getQueryData<NotificationPage>(key);
    const shown = (p: NotificationPage | undefined) => (p ? markedRead(p, ids, at) : p);
    storeAnswer(queryClient, key, shown);
    void commands.notifications_mark_read({ ids }).then(
      // A read asked while the marks were on their way found them unread: they are kept.
      () => storeAnswer(queryClient, key, shown),
      // The service kept them unread: the page shows them as it had them.
      () => {
        if (before) queryClient.setQueryData<NotificationPage>(key, before);
      },
    );
  };
  const follow = (n: PlatformNotification) => {
    const target = notificationTarget(n.href);
    if (!n.readAt) mark([n.id]);
    if (!target) return;
    if (target.kind === 'app') {
      setOpen(false);
      void navigate(target.to, { state: { openedByLink: true } });
    } else openLink(target.to);
  };

  return (
    <div className="popover-anchor">
      <button
        type="button"
        className="icon-button"
        aria-label={unread ? t('top.notificationsUnread', { count: unread }) : t('top.notifications')}
        aria-expanded={open}
        aria-controls="notifications-panel"
        data-unread={unread}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name="bell" />
        {unread > 0 && <span className="dot" aria-hidden="true" />}
      </button>
      {open && (
        // Escape closes the panel; its own controls stay keyboard reachable.
        // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
        <div
          id="notifications-panel"
          className="popover"
          role="region"
          aria-label={t('top.notifications')}
          onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}
        >
          {items.length ? (
            <>
              <ul className="notifications">
                {items.map((n) => (
                  <li key={n.id} className={n.readAt ? 'notification' : 'notification notification--unread'}>
                    <p className="notification__title">{n.title}</p>
                    {n.body && <p className="notification__body">{n.body}</p>}
                    <p className="notification__time">{formatDate(n.createdAt, true)}</p>
                    {notificationTarget(n.href) && (
                      <button type="button" className="button button--quiet" onClick={() => follow(n)}>
                        {t('notifications.open')}
                      </button>
                    )}
                    {!n.readAt && (
                      <button type="button" className="button button--quiet" onClick={() => mark([n.id])}>
                        {t('notifications.markOne')}
                      </button>
                    )}
                  </li>
                ))}
              </ul>
              <button type="button" className="button button--quiet" onClick={() => mark('all')}>
                {t('top.markAllRead')}
              </button>
            </>
          ) : (
            <p className="popover__empty">{t('top.noNotifications')}</p>
          )}
        </div>
      )}
    </div>
  );
}
