import { useNavigate } from 'react-router';
import type { AppError, ErrorCode } from '../ipc/errors';
import { IpcError, toIpcError } from '../ipc/errors';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { useRuntime } from '../app/RuntimeContext';

export type FixAction = 'signIn' | 'retry' | 'addGame' | 'retryAfterClosing' | 'verifyDeploy' | 'pickAgain' | 'exportDiagnostics';

/** The action that fixes an error of each code, where there is one. */
export const FIX_ACTIONS: Partial<Record<ErrorCode, FixAction>> = {
  NOT_SIGNED_IN: 'signIn',
  OFFLINE: 'retry',
  DOWNLOAD_FAILED: 'retry',
  HASH_MISMATCH: 'retry',
  GAME_NOT_FOUND: 'addGame',
  GAME_RUNNING: 'retryAfterClosing',
  DEPLOY_DRIFT: 'verifyDeploy',
  ARCHIVE_INVALID: 'pickAgain',
  PERMISSION_DENIED: 'pickAgain',
  INTERNAL: 'exportDiagnostics',
};

export const errorTitle = (code: ErrorCode) => t(`error.${code}` as MessageKey);

/**
 * The game's support definition is not there yet (not fetched, or refused): the native NOT_FOUND of
 * the kind "game support definition". Nothing the player did wrong, and nothing a button here cures.
 */
export const isGameSupportMissing = (err: AppError) =>
  err.code === 'NOT_FOUND' && err.message.startsWith('game support definition `');
export const actionLabel = (action: FixAction) => t(`action.${action}` as MessageKey);

interface Props {
  error: unknown;
  /** Runs the failed work again (retry actions). */
  onRetry?: () => void;
  /** Picks the file or folder again (pick actions). */
  onPickAgain?: () => void;
}

/** A failed command or job: translated title, the native message as sent, and the fixing action. */
export function ErrorNotice({ error, onRetry, onPickAgain }: Props) {
  const { commands } = useRuntime();
  const navigate = useNavigate();
  const err: AppError = error instanceof IpcError ? error.toAppError() : (toIpcError(error).toAppError());
  const missingSupport = isGameSupportMissing(err);
  const action = missingSupport ? undefined : FIX_ACTIONS[err.code];
  const run: Record<FixAction, (() => void) | undefined> = {
    signIn: () => void commands.auth_sign_in().catch(() => {}),
    retry: onRetry,
    retryAfterClosing: onRetry,
    addGame: () => void navigate('/onboarding'),
    verifyDeploy: () =>
      void commands
        .deploy_verify()
        .then(() => commands.deploy_run())
        .catch(() => {}),
    pickAgain: onPickAgain,
    exportDiagnostics: () => void commands.diagnostics_export().catch(() => {}),
  };
  const handler = action ? run[action] : undefined;
  return (
    <div className="error-notice" role="alert" data-code={err.code}>
      <p className="error-notice__title">{missingSupport ? t('error.gameSupportMissing') : errorTitle(err.code)}</p>
      <p className="error-notice__message">{missingSupport ? t('error.gameSupportMissingBody') : err.message}</p>
      {action && handler && (
        <button type="button" className="button" onClick={handler}>
          {actionLabel(action)}
        </button>
      )}
    </div>
  );
}
