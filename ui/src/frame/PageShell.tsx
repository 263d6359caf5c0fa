import { useEffect, useRef, type ReactNode } from 'react';
import { t } from '../i18n/i18n';

/** A page's heading and body; the window's title names the page. */
export function PageShell({ title, children }: { title: string; children: ReactNode }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    document.title = `${title} · ${t('app.name')}`;
  }, [title]);
  return (
    <div className="page">
      <h1 ref={heading} className="page__title">
        {title}
      </h1>
      {children}
    </div>
  );
}
