import type { QueryClient } from '@tanstack/react-query';
import type { AuthState } from '../ipc/schemas';
import { queryKey } from './queryKeys';

// How many "auth://state" events each cache took.
const eventsTaken = new WeakMap<QueryClient, number>();

/** Writes the sign-in state an "auth://state" event carries: the native side's latest. */
export function takeAuthEvent(queryClient: QueryClient, state: AuthState): void {
  eventsTaken.set(queryClient, (eventsTaken.get(queryClient) ?? 0) + 1);
  queryClient.setQueryData(queryKey('auth_state'), state);
}

/**
 * Sends a command that answers with the sign-in state, and writes its answer unless an
 * "auth://state" came while it ran. Every change of the state is announced, so that event is the
 * newer word: the answer was read before it reached the page and may have crossed it on the way
 * (a browser sign-in done before the answer to auth_sign_in came would otherwise show
 * "Signing in..." again, with no event left to come). The answer is returned either way.
 */
export async function takeAuthReply(queryClient: QueryClient, send: () => Promise<AuthState>): Promise<AuthState> {
  const before = eventsTaken.get(queryClient) ?? 0;
  const state = await send();
  if ((eventsTaken.get(queryClient) ?? 0) === before) queryClient.setQueryData(queryKey('auth_state'), state);
  return state;
}
