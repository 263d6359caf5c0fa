import { en, type MessageKey } from './en';

const catalogues: Record<string, Partial<Record<MessageKey, string>>> = { en };

let language = 'en';

export function setLanguage(tag: string): void {
  language = tag || 'en';
}

export function currentLanguage(): string {
  return language;
}

/** The text of a key in the current language (English where a language lacks it). */
export function t(key: MessageKey, vars?: Record<string, string | number>): string {
  const base = language.split('-')[0] ?? 'en';
  const text = catalogues[language]?.[key] ?? catalogues[base]?.[key] ?? en[key];
  if (!vars) return text;
  return text.replace(/\{(\w+)\}/g, (m, name: string) => (name in vars ? String(vars[name]) : m));
}

export const formatNumber = (n: number) => new Intl.NumberFormat(language).format(n);

const UNITS = ['byte', 'kilobyte', 'megabyte', 'gigabyte', 'terabyte'] as const;

/** Sizes in decimal units, as the system's file browsers show them. */
export function formatBytes(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1000 && unit < UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  return new Intl.NumberFormat(language, {
    style: 'unit',
    unit: UNITS[unit],
    unitDisplay: unit === 0 ? 'long' : 'short',
    maximumFractionDigits: unit === 0 ? 0 : 1,
  }).format(value);
}

export function formatDate(iso: string, withTime = false): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return new Intl.DateTimeFormat(language, withTime ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(d);
}

export function formatRegion(code: string): string {
  try {
    return new Intl.DisplayNames([language], { type: 'region' }).of(code) ?? code;
  } catch {
    return code;
  }
}

/** The eight tray texts in the current language. */
export function trayLabels() {
  return {
    open: t('tray.open'),
    playModded: t('tray.playModded'),
    playClean: t('tray.playClean'),
    restoreVanilla: t('tray.restoreVanilla'),
    quit: t('tray.quit'),
    playing: t('tray.playing'),
    signInToPlay: t('tray.signInToPlay'),
    restoring: t('tray.restoring'),
  };
}
