import type { RouteObject } from 'react-router';
import { Page } from '../frame/Page';
import { pageRoutes } from './pageRoutes';
import { RouteError } from './RouteError';

/** The app's routes: every page inside the frame. */
export const routes: RouteObject[] = [{ path: '/', element: <Page />, errorElement: <RouteError />, children: pageRoutes }];
