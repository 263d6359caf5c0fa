import { useCallback } from 'react';
import { useRuntime } from '../app/RuntimeContext';
import type { AuthState, AuthUser } from '../ipc/schemas';
import { leaveSignIn, startSignIn, takeAuthReply } from '../state/authState';

/**
 * Commands whose replies update the sign-in state shown, unless "auth://state" told a newer one
 * while they ran; the event may also follow later.
 */
export function useAuthActions() {
  const { commands, queryClient, session } = useRuntime();
  return {
    signIn: useCallback(() => {
      startSignIn(queryClient);
      if (session.get().signInFailed) session.set((s) => ({ ...s, signInFailed: false }));
      return takeAuthReply(queryClient, () => commands.auth_sign_in());
    }, [commands, queryClient, session]),
    cancel: useCallback(() => {
      leaveSignIn(queryClient);
      return takeAuthReply(queryClient, () => commands.auth_cancel_sign_in());
    }, [commands, queryClient]),
    signOut: useCallback(() => {
      leaveSignIn(queryClient);
      return takeAuthReply(queryClient, () => commands.auth_sign_out());
    }, [commands, queryClient]),
    completeProfile: useCallback(
      (profile: Record<string, unknown>) => takeAuthReply(queryClient, () => commands.auth_complete_profile({ profile })),
      [commands, queryClient],
    ),
    becomeCreator: useCallback(() => takeAuthReply(queryClient, () => commands.account_become_creator()), [commands, queryClient]),
  };
}

/** The account of a sign-in state, where it has one. */
export function authUser(a: AuthState | undefined): AuthUser | null {
  if (!a) return null;
  if (a.state === 'signedIn' || a.state === 'offlineGrace' || a.state === 'needsProfile' || a.state === 'expired') return a.user;
  return null;
}
