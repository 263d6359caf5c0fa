import { useEffect } from 'react';
import { useCommand } from '../app/RuntimeContext';
import { t } from '../i18n/i18n';
import type { Settings } from '../ipc/schemas';
import { useSettingsEditor } from '../setup/SettingsControls';
import { Icon } from './Icons';

type Theme = Settings['theme'];

/** Puts the chosen theme on the document: light, dark, or the system's. */
export function useAppliedTheme() {
  const settings = useCommand('settings_get');
  const theme: Theme = settings.data?.theme ?? 'system';
  useEffect(() => {
    const root = document.documentElement;
    const media = window.matchMedia?.('(prefers-color-scheme: dark)');
    const apply = () => {
      const dark = theme === 'dark' || (theme === 'system' && Boolean(media?.matches));
      root.dataset.theme = dark ? 'dark' : 'light';
    };
    apply();
    if (theme !== 'system' || !media) return;
    media.addEventListener('change', apply);
    return () => media.removeEventListener('change', apply);
  }, [theme]);
  useEffect(() => {
    document.documentElement.dataset.solid = settings.data?.reducedTransparency ? 'true' : 'false';
  }, [settings.data?.reducedTransparency]);
}

const THEMES: { value: Theme; icon: 'sun' | 'moon' | 'monitor' }[] = [
  { value: 'light', icon: 'sun' },
  { value: 'dark', icon: 'moon' },
  { value: 'system', icon: 'monitor' },
];

/**
 * The theme, beside the page: changed as on the settings page, the new theme at once, the stored
 * one once the native side answers, and on a refusal the theme before it back, with the reason.
 */
export function ThemeSwitch() {
  const { settings, errors, change } = useSettingsEditor();
  const current = settings.data?.theme ?? 'system';
  return (
    <fieldset className="theme-switch">
      <legend className="visually-hidden">{t('theme.label')}</legend>
      {THEMES.map((th) => (
        <label key={th.value} className="theme-switch__option" title={t(`theme.${th.value}`)}>
          <input type="radio" name="theme" value={th.value} checked={current === th.value} onChange={() => void change('theme', th.value)} />
          <Icon name={th.icon} size={16} />
          <span className="visually-hidden">{t(`theme.${th.value}`)}</span>
        </label>
      ))}
      {errors.theme && (
        <p className="field-error" role="alert">
          {errors.theme}
        </p>
      )}
    </fieldset>
  );
}
