import { IpcError, isErrorCode } from '../ipc/errors';

export interface UiError {
  source: 'boundary' | 'error' | 'rejection';
  message: string;
  stack?: string;
  location?: string;
  componentStack?: string;
}

const MAX_PER_LOAD = 8;

// At most `max` UTF-16 units. A cut that would end in the first half of a surrogate pair drops
// that half too: a lone half is no text to the native side, which would refuse the whole report.
const cut = (text: string, max: number) => {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
};

/** The message of anything thrown: "Name: message" unless the name is plain "Error". */
export function messageOf(error: unknown): string {
  if (error instanceof Error) {
    const name = error.name && error.name !== 'Error' ? `${error.name}: ` : '';
    return `${name}${error.message}`.trim();
  }
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  try {
    return JSON.stringify(error) ?? '';
  } catch {
    return String(error);
  }
}

/** Errors that are not faults of the page: command errors other than INTERNAL, aborts, routing. */
function ignored(error: unknown, message: string): boolean {
  if (!message) return true;
  if (message.startsWith('ResizeObserver loop') || message === 'Script error.') return true;
  if (error instanceof IpcError) return error.code !== 'INTERNAL';
  if (error && typeof error === 'object') {
    const rec = error as Record<string, unknown>;
    if (isErrorCode(rec.code) && typeof rec.message === 'string') return rec.code !== 'INTERNAL';
    if (rec.name === 'AbortError') return true;
    if (error instanceof Response) return true; // routing redirects and not-found signals
    if (typeof rec.status === 'number' && 'statusText' in rec && 'internal' in rec) return true;
  }
  return false;
}

/**
 * Sends the page's own unexpected errors to `ui_crash_report`: each message|location pair once,
 * at most eight per page load, never the errors a user can act on.
 */
export class CrashReporter {
  private seen = new Set<string>();
  private sent = 0;

  constructor(private readonly send: (error: UiError) => Promise<unknown>) {}

  report(source: UiError['source'], error: unknown, extra: { location?: string; componentStack?: string } = {}): boolean {
    const message = messageOf(error);
    if (ignored(error, message)) return false;
    const location = extra.location;
    const key = `${message}|${location ?? ''}`;
    if (this.seen.has(key) || this.sent >= MAX_PER_LOAD) return false;
    this.seen.add(key);
    this.sent++;
    const record: UiError = { source, message: cut(message, 4000) };
    const stack = error instanceof Error ? error.stack : undefined;
    if (stack) record.stack = cut(stack, 16000);
    if (location) record.location = cut(location, 500);
    if (extra.componentStack) record.componentStack = cut(extra.componentStack, 16000);
    void this.send(record).catch(() => {});
    return true;
  }

  /** Listens to the window's error and unhandled-rejection events. */
  install(target: Window): () => void {
    const onError = (e: ErrorEvent) => {
      const location = e.filename ? `${e.filename}:${e.lineno}:${e.colno}` : undefined;
      this.report('error', e.error ?? e.message, location ? { location } : {});
    };
    const onRejection = (e: PromiseRejectionEvent) => this.report('rejection', e.reason);
    target.addEventListener('error', onError);
    target.addEventListener('unhandledrejection', onRejection);
    return () => {
      target.removeEventListener('error', onError);
      target.removeEventListener('unhandledrejection', onRejection);
    };
  }
}
