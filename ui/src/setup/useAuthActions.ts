import { useCallback } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import type { AuthState, AuthUser } from '../ipc/schemas';
import { queryKey } from '../state/queryKeys';

/** Sign-in commands whose replies update the sign-in state shown; "auth://state" may follow later. */
export function useAuthActions() {
  const { commands, queryClient } = useRuntime();
  const keep = useCallback((s: AuthState) => {
    queryClient.setQueryData(queryKey('auth_state'), s);
    return s;
  }, [queryClient]);
  return {
    signIn: useCallback(() => commands.auth_sign_in().then(keep), [commands, keep]),
    cancel: useCallback(() => commands.auth_cancel_sign_in().then(keep), [commands, keep]),
    signOut: useCallback(() => commands.auth_sign_out().then(keep), [commands, keep]),
    completeProfile: useCallback((profile: Record<string, unknown>) => commands.auth_complete_profile({ profile }).then(keep), [commands, keep]),
  };
}

/** The account of a sign-in state, where it has one. */
export function authUser(a: AuthState | undefined): AuthUser | null {
  if (!a) return null;
  if (a.state === 'signedIn' || a.state === 'offlineGrace' || a.state === 'needsProfile' || a.state === 'expired') return a.user;
  return null;
}
