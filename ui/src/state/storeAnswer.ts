import type { QueryClient, QueryKey, Updater } from '@tanstack/react-query';

/**
 * Puts a change's answer (or the change as it is shown before its answer) in place of the cached
 * one. A read of the same answer still on its way was asked before the change (an event or a timer
 * asks one) and would answer after it with what was true then, over the change: it is dropped.
 */
export function storeAnswer<T>(queryClient: QueryClient, key: QueryKey, next: Updater<T | undefined, T | undefined>): void {
  // The drop happens at once: the answer shown before that read is back before the change goes in.
  void queryClient.cancelQueries({ queryKey: key, exact: true });
  queryClient.setQueryData<T>(key, next);
}
