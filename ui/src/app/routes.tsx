import type { RouteObject } from 'react-router';
import { Page } from '../frame/Page';
import { RouteError } from './RouteError';

type PageModule = { default: React.ComponentType };
const page = (load: () => Promise<PageModule>) => async () => ({ Component: (await load()).default });

/** The app's routes: one lazily loaded module per page, all inside the frame. */
export const routes: RouteObject[] = [
  {
    path: '/',
    element: <Page />,
    errorElement: <RouteError />,
    children: [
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
    ],
  },
];

export const ROUTE_PATHS = [
  '/', '/mods', '/mods/:owner/:slug', '/load-order', '/downloads', '/updates', '/profiles', '/onboarding', '/browse',
  '/search', '/c/:category', '/collections', '/collections/:id', '/u/:handle', '/sign-in', '/settings/*', '/studio', '/studio/:projectId',
] as const;
