import { useState } from 'react';
import { NavLink, useParams } from 'react-router';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import type { MessageKey } from '../i18n/en';
import { MatureConfirm } from '../components/catalog/MatureConfirm';
import { AboutSection, AccountSection, DiagnosticsSection, PrivacySection, StorageSection } from '../setup/AccountSections';
import { GamesSection } from '../setup/GamesSection';
import { LaunchSection } from '../setup/LaunchSection';
import { SettingNumber, SettingSelect, SettingsGroup, SettingSwitch, useSettingsEditor } from '../setup/SettingsControls';
import { PageShell } from '../frame/PageShell';
import '../setup/setup.css';

const SECTIONS = ['general', 'games', 'launch', 'privacy', 'storage', 'diagnostics', 'account', 'about'] as const;
type Section = (typeof SECTIONS)[number];
const LANGUAGES = [{ value: 'en', label: 'English' }] as const;

/** The settings, one section per address (/settings/games ...); /settings opens General. */
export default function SettingsPage() {
  const params = useParams();
  const wanted = (params['*'] ?? '').split('/')[0] as Section;
  const section: Section = SECTIONS.includes(wanted) ? wanted : 'general';
  return (
    <PageShell title={t('nav.settings')}>
      <div className="settings">
        <nav className="settings__nav" aria-label={t('settings.sections')}>
          <ul>
            {SECTIONS.map((s) => (
              <li key={s}>
                <NavLink to={`/settings/${s}`} className={s === section ? 'tab tab--active' : 'tab'} aria-current={s === section ? 'page' : undefined}>
                  {t(`settings.${s}` as MessageKey)}
                </NavLink>
              </li>
            ))}
          </ul>
        </nav>
        <div className="settings__body" data-section={section}>
          {section === 'general' && <GeneralSections />}
          {section === 'games' && <GamesSection />}
          {section === 'launch' && <LaunchSection />}
          {section === 'privacy' && <PrivacySection />}
          {section === 'storage' && <StorageSection />}
          {section === 'diagnostics' && <DiagnosticsSection />}
          {section === 'account' && <AccountSection />}
          {section === 'about' && <AboutSection />}
        </div>
      </div>
    </PageShell>
  );
}

function GeneralSections() {
  const editor = useSettingsEditor();
  const info = useCommand('app_info', undefined, { staleTime: Infinity });
  const [askMature, setAskMature] = useState(false);
  const opt = <V extends string>(prefix: string, values: readonly V[]) => values.map((v) => ({ value: v, label: t(`${prefix}.${v}` as MessageKey) }));
  return (
    <>
      {info.data?.demo && (
        <p className="notice" role="note" data-notice="demo">
          {t('demo.settings')}
        </p>
      )}
      <SettingsGroup title={t('settings.general')}>
        <SettingSelect editor={editor} name="theme" options={opt('settings.theme', ['light', 'dark', 'system'] as const)} />
        <SettingSelect editor={editor} name="language" options={LANGUAGES} />
        <SettingSwitch editor={editor} name="reducedTransparency" />
        <SettingSwitch editor={editor} name="closeToTray" />
        <SettingSwitch editor={editor} name="osNotifications" />
      </SettingsGroup>
      <SettingsGroup title={t('settings.content')}>
        <SettingSwitch
          editor={editor}
          name="showNsfw"
          intercept={(on) => {
            if (on) setAskMature(true);
            return on;
          }}
        />
        <SettingSwitch editor={editor} name="unblurNsfwThumbnails" />
      </SettingsGroup>
      <SettingsGroup title={t('settings.downloads')}>
        <SettingNumber editor={editor} name="downloadConcurrency" min={1} max={10} />
        <SettingNumber editor={editor} name="downloadBandwidthKbps" min={1} nullable />
        <SettingNumber editor={editor} name="uploadBandwidthKbps" min={1} nullable />
        <SettingSelect editor={editor} name="modUpdates" options={opt('settings.modUpdates', ['auto', 'notify', 'off'] as const)} />
        <SettingNumber editor={editor} name="keepPreviousVersions" min={0} max={5} />
        <SettingSwitch editor={editor} name="autoDeploy" />
        <SettingSelect editor={editor} name="appChannel" options={opt('settings.appChannel', ['stable', 'beta'] as const)} />
      </SettingsGroup>
      {askMature && <MatureConfirm onClose={() => setAskMature(false)} />}
    </>
  );
}
