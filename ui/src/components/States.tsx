import type { ReactNode } from 'react';
import { t } from '../i18n/i18n';
import { ErrorNotice } from './ErrorNotice';

export function LoadingState({ label }: { label?: string }) {
  return (
    <div className="state state--loading" role="status" aria-live="polite">
      <span className="spinner" aria-hidden="true" />
      <span>{label ?? t('state.loading')}</span>
    </div>
  );
}

export function EmptyState({ title, children }: { title?: string; children?: ReactNode }) {
  return (
    <div className="state state--empty">
      <p className="state__title">{title ?? t('state.empty')}</p>
      {children}
    </div>
  );
}

export function ErrorState({ error, onRetry }: { error: unknown; onRetry?: () => void }) {
  return (
    <div className="state state--error">
      <ErrorNotice error={error} {...(onRetry ? { onRetry } : {})} />
    </div>
  );
}
