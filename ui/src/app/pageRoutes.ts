import { matchRoutes, type RouteObject } from 'react-router';

type PageModule = { default: React.ComponentType };
const page = (load: () => Promise<PageModule>) => async () => ({ Component: (await load()).default });

/**
 * The app's pages, one lazily loaded module each, at their paths below the root. The frame
 * (app/routes.tsx) holds them; what links into the app (a notification's link) is matched against
 * them here, below the frame.
 */
export const pageRoutes: RouteObject[] = [
  { index: true, lazy: page(() => import('../pages/DashboardPage')) },
  { path: 'mods', lazy: page(() => import('../pages/ModsPage')) },
  { path: 'mods/:owner/:slug', lazy: page(() => import('../pages/ModDetailPage')) },
  { path: 'load-order', lazy: page(() => import('../pages/LoadOrderPage')) },
  { path: 'downloads', lazy: page(() => import('../pages/DownloadsPage')) },
  { path: 'updates', lazy: page(() => import('../pages/UpdatesPage')) },
  { path: 'profiles', lazy: page(() => import('../pages/ProfilesPage')) },
  { path: 'onboarding', lazy: page(() => import('../pages/OnboardingPage')) },
  { path: 'browse', lazy: page(() => import('../pages/BrowsePage')) },
  { path: 'search', lazy: page(() => import('../pages/SearchPage')) },
  { path: 'c/:category', lazy: page(() => import('../pages/CategoryPage')) },
  { path: 'collections', lazy: page(() => import('../pages/MyCollectionsPage')) },
  { path: 'collections/:id', lazy: page(() => import('../pages/CollectionPage')) },
  { path: 'u/:handle', lazy: page(() => import('../pages/UserPage')) },
  { path: 'sign-in', lazy: page(() => import('../pages/SignInPage')) },
  { path: 'settings/*', lazy: page(() => import('../pages/SettingsPage')) },
  { path: 'studio', lazy: page(() => import('../pages/StudioPage')) },
  { path: 'studio/:projectId', lazy: page(() => import('../pages/StudioProjectPage')) },
  { path: '*', lazy: page(() => import('../pages/NotFoundPage')) },
];

/** Whether some page of the app (other than "not found") shows this path. */
export function showsPage(pathname: string): boolean {
  const matches = matchRoutes([{ path: '/', children: pageRoutes }], pathname);
  const page = matches?.at(-1)?.route;
  return !!page && page.path !== '*';
}
