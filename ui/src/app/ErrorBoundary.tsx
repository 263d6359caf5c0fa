import { Component, type ErrorInfo, type ReactNode } from 'react';
import type { CrashReporter } from '../errors/crashReports';
import { t } from '../i18n/i18n';

interface Props {
  crashes: CrashReporter;
  children: ReactNode;
}

/** Last line of defence: a render error outside any route is reported and shown plainly. */
export class ErrorBoundary extends Component<Props, { error: Error | null }> {
  override state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  override componentDidCatch(error: Error, info: ErrorInfo) {
    this.props.crashes.report('boundary', error, info.componentStack ? { componentStack: info.componentStack } : {});
  }

  override render() {
    if (!this.state.error) return this.props.children;
    return (
      <main className="recovery" id="main">
        <h1>{t('error.INTERNAL')}</h1>
        <p>{this.state.error.message}</p>
      </main>
    );
  }
}
