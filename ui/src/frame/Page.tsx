import { useEffect, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';
import { DeepLinkDialog } from '../components/catalog/DeepLinkDialog';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { formatDate, t } from '../i18n/i18n';
import type { LibraryHealth } from '../ipc/schemas';
import { ErrorNotice } from '../components/ErrorNotice';
import { AppUpdateDialog } from '../library/AppUpdateDialog';
import { AutoDeployNotice } from '../library/AutoDeployNotice';
import { AutoUpdateReportNotice } from '../library/AutoUpdateReportNotice';
import { CommandPalette } from '../library/CommandPalette';
import { RecoveryRestore } from '../library/RecoveryRestore';
import { SecurityBanners } from '../library/SecurityBanners';
import { useAction } from '../library/useAction';
import { DiagnosticsExportResult, useDiagnosticsExport } from '../setup/DiagnosticsExport';
import { FirstRunGate } from '../setup/FirstRunGate';
import { JobsTray } from './JobsTray';
import { installLinkCatcher } from './linkCatcher';
import { OpenFailedDialog } from './OpenFailedDialog';
import { Sidebar } from './Sidebar';
import { useAppliedTheme } from './ThemeSwitch';
import { TitleBar } from './TitleBar';
import { TopBar } from './TopBar';

/** The app frame: title bar, sidebar, top bar, the page with the jobs tray below it. */
export function Page() {
  const rt = useRuntime();
  useAppliedTheme();
  useEffect(() => installLinkCatcher(document, rt), [rt]);
  useHistoryKeys();
  const health = useCommand('library_health', undefined, { staleTime: Infinity });
  // The program-update status answers also without a library: a program too old is told here too,
  // with its way to the update.
  if (health.data?.mode === 'recovery') {
    return (
      <div className="app">
        <TitleBar />
        <Notices />
        <RecoveryScreen health={health.data} />
      </div>
    );
  }
  return (
    <div className="app">
      <a className="skip-link" href="#main">
        {t('frame.skip')}
      </a>
      <TitleBar />
      <div className="app__body">
        <Sidebar />
        <div className="app__content">
          <TopBar />
          <Notices />
          <AutoDeployNotice />
          <AutoUpdateReportNotice />
          <SecurityBanners />
          <main id="main" className="main" tabIndex={-1}>
            <Outlet />
          </main>
          <JobsTray />
        </div>
      </div>
      <FirstRunGate />
      <ProfileLead />
      <DeepLinkDialog />
      <CommandPalette />
      <OpenFailedDialog />
    </div>
  );
}

/**
 * Alt+Left and Alt+Right go back and forward through the pages, as in a browser: the window's web
 * view does not by itself.
 */
function useHistoryKeys() {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.defaultPrevented) return;
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      void navigate(e.key === 'ArrowLeft' ? -1 : 1);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [navigate]);
}

/** A sign-in that ends with a profile still to complete leads to the profile form. */
function ProfileLead() {
  const auth = useCommand('auth_state', undefined, { staleTime: Infinity });
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const state = auth.data?.state;
  const before = useRef(state);
  useEffect(() => {
    const was = before.current;
    before.current = state;
    if (state === 'needsProfile' && was !== undefined && was !== 'needsProfile' && pathname !== '/sign-in') void navigate('/sign-in');
  }, [state, navigate, pathname]);
  return null;
}

function Notices() {
  const health = useCommand('library_health', undefined, { staleTime: Infinity });
  const status = useCommand('app_update_status', undefined, { staleTime: Infinity });
  const [restoredSeen, setRestoredSeen] = useState(false);
  // The program-update dialog: the update already announced, or a check whose answer it shows, and
  // its install button.
  const [updating, setUpdating] = useState(false);
  const update = () => setUpdating(true);
  const notices: { key: string; text: string; dismiss?: () => void; action?: () => void }[] = [];
  if (health.data?.mode === 'restored' && !restoredSeen) {
    const at = health.data.backupAt;
    notices.push({
      key: 'restored',
      text: at ? t('restored.notice', { date: formatDate(at, true) }) : t('restored.noticeUnknown'),
      dismiss: () => setRestoredSeen(true),
    });
  }
  if (status.data?.readOnly) {
    notices.push({
      key: 'readOnly',
      text: t('readOnly.notice', { current: status.data.currentVersion, min: status.data.minSupportedVersion ?? '' }),
      action: update,
    });
  }
  if (status.data?.gsdRequiresApp) {
    notices.push({ key: 'gsd', text: t('gsd.notice', { version: status.data.gsdRequiresApp }), action: update });
  }
  if (notices.length === 0) return null;
  return (
    <div className="notices">
      {updating && <AppUpdateDialog onClose={() => setUpdating(false)} />}
      {notices.map((n) => (
        <div key={n.key} className="notice" role="status" data-notice={n.key}>
          <span>{n.text}</span>
          {n.action && (
            <button type="button" className="button" onClick={n.action}>
              {t('update.action')}
            </button>
          )}
          {n.dismiss && (
            <button type="button" className="button button--quiet" onClick={n.dismiss}>
              {t('notice.dismiss')}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

function RecoveryScreen({ health }: { health: Extract<LibraryHealth, { mode: 'recovery' }> }) {
  const { commands } = useRuntime();
  const info = useCommand('app_info');
  const [busy, setBusy] = useState(false);
  const [resetError, setResetError] = useState<unknown>(null);
  const logs = useAction();
  const exported = useDiagnosticsExport();
  // A reset that went through restarts the program; one refused or failed says why here.
  const reset = () => {
    if (!window.confirm(t('recovery.resetConfirm'))) return;
    setBusy(true);
    setResetError(null);
    void commands.library_reset().catch((e: unknown) => {
      setBusy(false);
      setResetError(e);
    });
  };
  // A data folder other users can change was left alone: the message says which folder and what to
  // do, and this run's logs and diagnostics live only until it ends.
  if (health.reason === 'unsafeDataFolder') {
    return (
      <main className="recovery" id="main">
        <img src="/logo.svg" alt="" width={56} height={56} />
        <h1>{t('recovery.title')}</h1>
        <p>{t('recovery.unsafeDataFolder')}</p>
        <p className="recovery__detail">{health.message}</p>
      </main>
    );
  }
  return (
    <main className="recovery" id="main">
      <img src="/logo.svg" alt="" width={56} height={56} />
      <h1>{t('recovery.title')}</h1>
      <p>{t(`recovery.${health.reason}`)}</p>
      <p className="recovery__detail">{health.message}</p>
      {health.journals > 0 && <p>{t('recovery.journals', { count: health.journals })}</p>}
      {health.journals > 0 && <RecoveryRestore />}
      <div className="recovery__actions">
        <button type="button" className="button" disabled={logs.busy} onClick={() => void logs.run(() => commands.logs_open())}>
          {t('recovery.logs')}
        </button>
        <button type="button" className="button" disabled={exported.busy} aria-busy={exported.busy} onClick={exported.run}>
          {t('recovery.export')}
        </button>
        <button type="button" className="button button--danger" disabled={busy} onClick={reset}>
          {t('recovery.reset')}
        </button>
      </div>
      {logs.error != null && <ErrorNotice error={logs.error} onDismiss={logs.clear} unopened={{ kind: 'folder', target: info.data?.logsDir }} />}
      {resetError != null && <ErrorNotice error={resetError} onDismiss={() => setResetError(null)} />}
      <DiagnosticsExportResult exported={exported} />
    </main>
  );
}
