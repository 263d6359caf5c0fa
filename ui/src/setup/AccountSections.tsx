import { useOpenExternal } from '../frame/openExternal';
import { useId, useState } from 'react';
import { useNavigate } from 'react-router';
import { useCommand, useRuntime } from '../app/RuntimeContext';
import { ErrorNotice } from '../components/ErrorNotice';
import { formatBytes, t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import type { AuthState } from '../ipc/schemas';
import { AppUpdateDialog } from '../library/AppUpdateDialog';
import { useAction, useJob, useStartJob } from '../library/useAction';
import { DiagnosticsExportResult, useDiagnosticsExport } from './DiagnosticsExport';
import { SettingsGroup, SettingSwitch, useSettingsEditor } from './SettingsControls';
import { authUser, useAuthActions } from './useAuthActions';

/** Whole days left of an offline grace period: rounded up, never below 0. */
export function graceDaysLeft(until: string, now: Date): number {
  const end = Date.parse(until);
  if (Number.isNaN(end)) return 0;
  return Math.max(0, Math.ceil((end - now.getTime()) / 86_400_000));
}

/** Sharing logs needs a signed-in account that is online. */
export const canShareLogs = (auth: AuthState | undefined) => auth?.state === 'signedIn';

export function PrivacySection() {
  const editor = useSettingsEditor();
  const { commands } = useRuntime();
  const auth = useCommand('auth_state');
  const share = useAction();
  const [reportId, setReportId] = useState<string | null>(null);
  const allowed = canShareLogs(auth.data);
  const shareId = useId();
  return (
    <SettingsGroup title={t('settings.privacy')}>
      <SettingSwitch editor={editor} name="telemetry" />
      <SettingSwitch editor={editor} name="crashReports" />
      <SettingSwitch editor={editor} name="gameCrashReports" />
      <div className="share-row" data-setting="shareLogs">
        <div className="share-row__text">
          <span className="setting__label" id={`${shareId}-label`}>
            {t('privacy.share')}
          </span>
          <p className="muted share-row__description" id={`${shareId}-description`}>
            {t('privacy.shareDescription')}
          </p>
        </div>
        <button
          type="button"
          className="button button--quiet button--small"
          aria-describedby={`${shareId}-label ${shareId}-description`}
          aria-busy={share.busy}
          disabled={!allowed || share.busy}
          onClick={() =>
            void share.run(async () => {
              setReportId(null);
              setReportId(await commands.diagnostics_share());
            })
          }
        >
          {t('privacy.shareButton')}
        </button>
      </div>
      {reportId && (
        <p role="status" className="share-status">
          {t('privacy.shared', { id: reportId })}
        </p>
      )}
      {share.error != null && <ErrorNotice error={share.error} />}
    </SettingsGroup>
  );
}

export function StorageSection() {
  const { commands } = useRuntime();
  const info = useCommand('app_info');
  const clear = useAction();
  const move = useAction();
  const startJob = useStartJob();
  const [freed, setFreed] = useState<number | null>(null);
  const [moveJob, setMoveJob] = useState<string | null>(null);
  // The copy is used from the next start: the job's last word says so, and it stays here after
  // the job has left the tray.
  const moved = useJob(moveJob);
  const pickAndMove = () =>
    void move.run(async () => {
      const path = await commands.pick_folder();
      if (!path) return;
      setMoveJob(null);
      const { jobId } = await commands.data_dir_move({ path });
      setMoveJob(startJob(jobId, t('storage.moveJob'), { kind: 'migrate' }));
    });
  return (
    <SettingsGroup title={t('settings.storage')}>
      <div className="row">
        <button type="button" className="button" disabled={clear.busy} onClick={() => void clear.run(async () => setFreed((await commands.caches_clear()).freedBytes))}>
          {t('storage.clearCaches')}
        </button>
        {freed !== null && <span role="status">{t('storage.freed', { size: formatBytes(freed) })}</span>}
      </div>
      {clear.error != null && <ErrorNotice error={clear.error} />}
      <p>
        {t('storage.dataDir')}: <span className="mono">{info.data?.dataDir}</span>
      </p>
      <button type="button" className="button" disabled={move.busy} onClick={pickAndMove}>
        {t('storage.moveData')}
      </button>
      {moved?.status === 'ok' && moved.message && (
        <p role="status" data-moved-data>
          {moved.message}
        </p>
      )}
      {move.error != null && <ErrorNotice error={move.error} onPickAgain={pickAndMove} />}
    </SettingsGroup>
  );
}

export function DiagnosticsSection() {
  const { commands } = useRuntime();
  const health = useCommand('library_health', undefined, { staleTime: Infinity });
  const info = useCommand('app_info');
  const exported = useDiagnosticsExport();
  const logs = useAction();
  return (
    <SettingsGroup title={t('settings.diagnostics')}>
      <div className="row">
        <button type="button" className="button" disabled={exported.busy} aria-busy={exported.busy} onClick={exported.run}>
          {exported.busy ? t('diagnostics.exporting') : t('diagnostics.export')}
        </button>
        <button type="button" className="button" disabled={logs.busy} onClick={() => void logs.run(() => commands.logs_open())}>
          {t('diagnostics.openLogs')}
        </button>
      </div>
      {logs.error != null && <ErrorNotice error={logs.error} onDismiss={logs.clear} unopened={{ kind: 'folder', target: info.data?.logsDir }} />}
      <DiagnosticsExportResult exported={exported} />
      <p>
        {t('diagnostics.health')}: {health.data ? t(`diagnostics.health.${health.data.mode}` as MessageKey) : '…'}
      </p>
    </SettingsGroup>
  );
}

export function AccountSection() {
  const auth = useCommand('auth_state');
  const { signOut } = useAuthActions();
  const action = useAction();
  const navigate = useNavigate();
  const a = auth.data;
  const user = authUser(a);
  return (
    <SettingsGroup title={t('settings.account')}>
      {a && (
        <dl className="facts">
          <dt>{t('account.state')}</dt>
          <dd data-state={a.state}>{t(`account.state.${a.state}` as MessageKey)}</dd>
          {user && (
            <>
              <dt>{t('account.roles')}</dt>
              <dd>{user.roles.length ? user.roles.map(roleName).join(', ') : t('account.noRoles')}</dd>
            </>
          )}
        </dl>
      )}
      {a?.state === 'offlineGrace' && <p>{t('account.graceDays', { days: graceDaysLeft(a.until, new Date()) })}</p>}
      {a?.state === 'needsProfile' && (
        <>
          <p>{t('account.needsProfile')}</p>
          <button type="button" className="button button--primary" onClick={() => void navigate('/sign-in')}>
            {t('profile.title')}
          </button>
        </>
      )}
      {a && (a.state === 'signedIn' || a.state === 'offlineGrace' || a.state === 'needsProfile') ? (
        <button type="button" className="button" disabled={action.busy} onClick={() => void action.run(signOut)}>
          {t('account.signOut')}
        </button>
      ) : (
        <button type="button" className="button button--primary" onClick={() => void navigate('/sign-in')}>
          {t('account.signIn')}
        </button>
      )}
      {action.error != null && <ErrorNotice error={action.error} />}
    </SettingsGroup>
  );
}

/** The features of the program's flags, by their names for the player; a flag without one is not shown. */
const FLAG_NAMES: Record<string, MessageKey> = {
  collections: 'about.flag.collections',
  creatorStudio: 'about.flag.creatorStudio',
  loadOrderAutoSort: 'about.flag.loadOrderAutoSort',
  profileCloudSync: 'about.flag.profileCloudSync',
  deviceCodeSignIn: 'about.flag.deviceCodeSignIn',
  studioExtraFiles: 'about.flag.studioExtraFiles',
};

/** A role of the account in the player's words; a role the page does not know keeps its own name. */
const ROLE_NAMES: Record<string, MessageKey> = {
  creator: 'account.role.creator',
  moderator: 'account.role.moderator',
  admin: 'account.role.admin',
};
const roleName = (role: string) => (role in ROLE_NAMES ? t(ROLE_NAMES[role]!) : role);

export function AboutSection() {
  const info = useCommand('app_info');
  const [checking, setChecking] = useState(false);
  const site = info.data?.siteOrigin;
  const openLink = useOpenExternal();
  const open = (path: string) => site && openLink(new URL(path, site).href);
  return (
    <SettingsGroup title={t('settings.about')}>
      {info.data && (
        <dl className="facts">
          <dt>{t('about.version')}</dt>
          <dd>{info.data.version}</dd>
          <dt>{t('about.channel')}</dt>
          <dd>{info.data.channel}</dd>
          <dt>{t('about.dataDir')}</dt>
          <dd className="mono">{info.data.dataDir}</dd>
          <dt>{t('about.logsDir')}</dt>
          <dd className="mono">{info.data.logsDir}</dd>
          <dt>{t('about.flags')}</dt>
          <dd>
            {Object.entries(info.data.flags)
              .filter(([name, on]) => on && name in FLAG_NAMES)
              .map(([name]) => t(FLAG_NAMES[name]!))
              .join(', ')}
          </dd>
        </dl>
      )}
      <div className="row">
        <button type="button" className="button" onClick={() => setChecking(true)}>
          {t('about.checkUpdates')}
        </button>
      </div>
      {checking && <AppUpdateDialog onClose={() => setChecking(false)} />}
      <div className="row">
        <button type="button" className="button button--quiet" onClick={() => open('/legal/terms')}>
          {t('about.terms')}
        </button>
        <button type="button" className="button button--quiet" onClick={() => open('/legal/privacy')}>
          {t('about.privacy')}
        </button>
        <button type="button" className="button button--quiet" onClick={() => open('/legal/licenses')}>
          {t('about.licences')}
        </button>
      </div>
    </SettingsGroup>
  );
}
