import { useEffect } from 'react';
import { isRouteErrorResponse, Link, useRouteError } from 'react-router';
import { useRuntime } from './RuntimeContext';
import { t } from '../i18n/i18n';

/** A page that failed to render or load: report it and offer the way back. */
export function RouteError() {
  const error = useRouteError();
  const { crashes } = useRuntime();
  useEffect(() => {
    if (!isRouteErrorResponse(error)) crashes.report('boundary', error);
  }, [error, crashes]);
  return (
    <main className="recovery" id="main">
      <h1>{t('error.INTERNAL')}</h1>
      <p>{error instanceof Error ? error.message : isRouteErrorResponse(error) ? error.statusText : ''}</p>
      <Link className="button" to="/">
        {t('page.home')}
      </Link>
    </main>
  );
}
