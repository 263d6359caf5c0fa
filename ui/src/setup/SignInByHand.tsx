import { CopyBox } from '../components/CopyBox';
import { t } from '../i18n/i18n';
import type { AuthState } from '../ipc/schemas';

/**
 * The sign-in page's address when no program on this computer opened it (a loopback sign-in that
 * reports its address): the sign-in waits for it to be opened in a browser on this computer.
 */
export function byHandAddress(state: AuthState | undefined): string | null {
  return state?.state === 'signingIn' && state.method === 'loopback' && state.verificationUri ? state.verificationUri : null;
}

/** Says that the sign-in page did not open and offers its address to copy. */
export function SignInByHand({ address }: { address: string }) {
  return (
    <div className="notice sign-in__by-hand" role="alert" data-sign-in="by-hand">
      <p>{t('signIn.noBrowser')}</p>
      <CopyBox text={address} label={t('signIn.address')} />
    </div>
  );
}
