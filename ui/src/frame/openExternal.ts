import { useCallback } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import type { Runtime } from '../app/runtime';
import { toIpcError } from '../ipc/errors';

/**
 * Hands a link to the desktop (the user's browser or mail program). A failure is not dropped: it
 * opens the page's notice of links that did not open, with the address to copy.
 */
export function openExternally(rt: Pick<Runtime, 'commands' | 'session'>, url: string): void {
  void rt.commands.open_external({ url }).catch((e: unknown) => rt.session.set((s) => ({ ...s, openFailure: { url, error: toIpcError(e).toAppError() } })));
}

/** `openExternally` for a component. */
export function useOpenExternal(): (url: string) => void {
  const rt = useRuntime();
  return useCallback((url: string) => openExternally(rt, url), [rt]);
}
