import { useEffect, useRef, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { t } from '../i18n/i18n';

/**
 * The page before this one in the window's history, where there is one: the router counts its
 * entries in the history state.
 */
export const canGoBack = () => ((window.history.state as { idx?: number } | null)?.idx ?? 0) > 0;

/**
 * A page's heading and body; the window's title names the page. `back` puts a Back button above
 * the heading: to the page before, or to `back` itself when the page opened first.
 */
export function PageShell({ title, back, children }: { title: string; back?: string; children: ReactNode }) {
  const heading = useRef<HTMLHeadingElement>(null);
  const navigate = useNavigate();
  useEffect(() => {
    document.title = `${title} · ${t('app.name')}`;
  }, [title]);
  return (
    <div className="page">
      {back !== undefined && (
        <button type="button" className="button button--quiet button--small page__back" onClick={() => void (canGoBack() ? navigate(-1) : navigate(back))}>
          {t('frame.back')}
        </button>
      )}
      <h1 ref={heading} className="page__title">
        {title}
      </h1>
      {children}
    </div>
  );
}
