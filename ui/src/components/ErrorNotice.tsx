import { useState, useSyncExternalStore } from 'react';
import { useNavigate } from 'react-router';
import type { AppError, ErrorCode } from '../ipc/errors';
import { IpcError, isOpenFailure, toIpcError } from '../ipc/errors';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { useRuntime } from '../app/RuntimeContext';
import { isOffline } from '../state/connection';
import { useAuthActions } from '../setup/useAuthActions';
import { CopyBox } from './CopyBox';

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
export const actionLabel = (action: FixAction) => t(`action.${action}` as MessageKey);

/**
 * The game's support definition is not there yet (not fetched, or refused): the native NOT_FOUND of
 * the kind "game support definition" (the definition asked for), or the INTERNAL error of the game
 * layer that holds none ("game support definition not loaded": adding, identifying or starting a
 * game). Nothing the player did wrong, and nothing a button here cures.
 */
export const isGameSupportMissing = (err: AppError) =>
  (err.code === 'NOT_FOUND' && err.message.startsWith('game support definition `')) ||
  (err.code === 'INTERNAL' && err.message === 'Internal error: game support definition not loaded');

/**
 * Whether the notice of this error, given an `onRetry`, offers to run the work again: a place with
 * a retry of its own shows it only when the notice does not.
 */
export const offersRetry = (error: unknown): boolean => {
  const err = toIpcError(error).toAppError();
  if (isGameSupportMissing(err)) return false;
  const action = FIX_ACTIONS[err.code];
  return action === 'retry' || action === 'retryAfterClosing';
};

/**
 * The file a HASH_MISMATCH error names in its details, by its file name alone (a partial download
 * or a copy is named there by its whole path); null when the details name none.
 */
export const damagedFileName = (err: AppError): string | null => {
  const d = err.details as { file?: unknown } | null | undefined;
  if (d === null || typeof d !== 'object' || typeof d.file !== 'string') return null;
  const name = d.file.split('/').pop() ?? '';
  return name === '' ? null : name;
};

/**
 * The text a notice shows under its title. Offline, the native text names the transport's failure
 * (kept in the program's log); a damaged file's names both digests, which say nothing to a player;
 * and a missing support file is no fault of the program's: the user reads what happened and what
 * to do.
 */
export const errorMessage = (err: AppError): string => {
  if (err.code === 'OFFLINE') return t('error.OFFLINE.message');
  if (err.code === 'HASH_MISMATCH') {
    const file = damagedFileName(err);
    return file === null ? t('error.HASH_MISMATCH.messageNoFile') : t('error.HASH_MISMATCH.message', { file });
  }
  return isGameSupportMissing(err) ? t('error.gameSupportMissingBody') : err.message;
};

/**
 * What a failed sign-in says in place of the error's own text: offline, that signing in needs the
 * service, which the program cannot reach; undefined for any other failure.
 */
export const signInFailureText = (error: unknown): string | undefined =>
  toIpcError(error).code === 'OFFLINE' ? t('signIn.offline') : undefined;

interface Props {
  error: unknown;
  /** A title of the place's own in place of the code's ("The game did not start"). */
  title?: string;
  /** A text of the place's own in place of the error's ("Signing in needs a connection…"). */
  message?: string;
  /** Runs the failed work again (retry actions). */
  onRetry?: () => void;
  /** Picks the file or folder again (pick actions). */
  onPickAgain?: () => void;
  /** Offers to put the notice away. */
  onDismiss?: () => void;
  /** Offers no fixing action: the place's own control is the one to use again. */
  withoutFix?: boolean;
  /**
   * The error answers a request to open a folder or a link: what was asked, with the folder's path
   * or the link's address where the place knows it (offered to be copied when nothing opened it).
   */
  unopened?: Unopened;
}

/** A folder or a link the place asked the desktop to open. */
export interface Unopened {
  kind: 'folder' | 'link';
  target?: string;
}

/**
 * The desktop was asked to open a folder or a link and nothing opened it: said in the user's words,
 * with the path or address to copy and open by hand where the place knows it; the native text stays
 * below, for the details.
 */
function UnopenedNotice({ err, unopened, title, onDismiss }: { err: AppError; unopened: Unopened; title?: string; onDismiss?: () => void }) {
  const link = unopened.kind === 'link';
  const target = unopened.target;
  const words = link ? 'open.noProgramLink' : target === undefined ? 'open.noProgramFolderByHand' : 'open.noProgramFolder';
  return (
    <div className="error-notice" role="alert" data-code={err.code} data-unopened={unopened.kind}>
      <p className="error-notice__title">{title ?? t(link ? 'open.failedLink' : 'open.failedFolder')}</p>
      <p className="error-notice__message">{t(words)}</p>
      {target !== undefined && <CopyBox text={target} label={t(link ? 'open.address' : 'open.path')} />}
      <p className="error-notice__detail">{err.message}</p>
      {onDismiss && (
        <div className="row">
          <button type="button" className="button button--quiet" onClick={onDismiss}>
            {t('notice.dismiss')}
          </button>
        </div>
      )}
    </div>
  );
}

/** A failed command or job: translated title, the native message (offline: what happened, in the user's words), and the fixing action. */
export function ErrorNotice(props: Props) {
  const { error, title, onDismiss, unopened } = props;
  const err: AppError = error instanceof IpcError ? error.toAppError() : toIpcError(error).toAppError();
  if (unopened && isOpenFailure(err)) return <UnopenedNotice err={err} unopened={unopened} title={title} onDismiss={onDismiss} />;
  return <CommandErrorNotice {...props} err={err} />;
}

function CommandErrorNotice({ err, title, message, onRetry, onPickAgain, onDismiss, withoutFix }: Props & { err: AppError }) {
  const { commands, connection, jobs } = useRuntime();
  const { signIn } = useAuthActions();
  const navigate = useNavigate();
  // Offline, a sign-in cannot reach the service either: the notice says so before its Sign in is
  // pressed, rather than only after.
  const known = useSyncExternalStore(connection.store.subscribe, connection.store.get);
  const signInOffline = err.code === 'NOT_SIGNED_IN' && isOffline(known);
  // Where the exported diagnostics went, or why they could not be written.
  const [exported, setExported] = useState<{ path: string } | { failed: string } | null>(null);
  // One export at a time: the button waits for the one it started.
  const [exporting, setExporting] = useState(false);
  // Why the sign-in the notice offered did not start.
  const [signInFailed, setSignInFailed] = useState<string | null>(null);
  // Why the verify and deploy the notice offered did not start.
  const [deployFailed, setDeployFailed] = useState<string | null>(null);
  const missingSupport = isGameSupportMissing(err);
  const action = missingSupport || withoutFix ? undefined : FIX_ACTIONS[err.code];
  const run: Record<FixAction, (() => void) | undefined> = {
    signIn: () =>
      void signIn().then(
        () => setSignInFailed(null),
        (e: unknown) => setSignInFailed(signInFailureText(e) ?? toIpcError(e).message),
      ),
    retry: onRetry,
    retryAfterClosing: onRetry,
    addGame: () => void navigate('/onboarding'),
    verifyDeploy: () =>
      void commands
        .deploy_verify()
        .then(() => commands.deploy_run())
        .then(
          ({ jobId }) => {
            setDeployFailed(null);
            jobs.started(jobId, t('jobs.kind.deploy'), { kind: 'deploy' });
          },
          (e: unknown) => setDeployFailed(toIpcError(e).message),
        ),
    pickAgain: onPickAgain,
    exportDiagnostics: () => {
      setExporting(true);
      void commands
        .diagnostics_export()
        .then(
          ({ path }) => setExported({ path }),
          (e: unknown) => setExported({ failed: toIpcError(e).message }),
        )
        .finally(() => setExporting(false));
    },
  };
  const handler = action ? run[action] : undefined;
  return (
    <div className="error-notice" role="alert" data-code={err.code}>
      <p className="error-notice__title">{title ?? (missingSupport ? t('error.gameSupportMissing') : errorTitle(err.code))}</p>
      <p className="error-notice__message">{message ?? errorMessage(err)}</p>
      {signInOffline && signInFailed === null && (
        <p className="error-notice__message" data-sign-in-offline="">
          {t('signIn.offline')}
        </p>
      )}
      {signInFailed !== null && (
        <p className="error-notice__message" role="status" data-sign-in-failed="">
          {signInFailed}
        </p>
      )}
      {deployFailed !== null && (
        <p className="error-notice__message" role="status" data-deploy-failed="">
          {deployFailed}
        </p>
      )}
      {exported && (
        <p className="error-notice__message" role="status" data-exported={'path' in exported ? 'saved' : 'failed'}>
          {'path' in exported ? t('diagnostics.savedTo', { path: exported.path }) : t('diagnostics.notSaved', { reason: exported.failed })}
        </p>
      )}
      {((action && handler) || onDismiss) && (
        <div className="row">
          {action && handler && (
            <button type="button" className="button" disabled={action === 'exportDiagnostics' && exporting} onClick={handler}>
              {actionLabel(action)}
            </button>
          )}
          {onDismiss && (
            <button type="button" className="button button--quiet" onClick={onDismiss}>
              {t('notice.dismiss')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
