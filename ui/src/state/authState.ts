import type { QueryClient } from '@tanstack/react-query';
import type { AuthState } from '../ipc/schemas';
import { queryKey } from './queryKeys';

// How many "auth://state" events each cache took.
const eventsTaken = new WeakMap<QueryClient, number>();
// Whether the player ended the sign-in under way (cancelled it or signed out) since it started.
const signInLeft = new WeakMap<QueryClient, boolean>();

/** The player ends the sign-in under way: the state it goes back to tells of no failure. */
export function leaveSignIn(queryClient: QueryClient): void {
  signInLeft.set(queryClient, true);
}

/** A new sign-in starts: a state it goes back to is its failure, unless the player leaves it. */
export function startSignIn(queryClient: QueryClient): void {
  signInLeft.delete(queryClient);
}

/**
 * Whether a sign-in that went back to a signed-out state failed: the sign-in command answers as
 * soon as the sign-in began, and its failure (the provider out of reach, a refusal) comes later,
 * as that state. True unless the player ended the sign-in; either way the mark is used up.
 */
export function takeSignInFailure(queryClient: QueryClient): boolean {
  const left = signInLeft.get(queryClient) === true;
  signInLeft.delete(queryClient);
  return !left;
}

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
