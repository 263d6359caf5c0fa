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
  return fill(plurals(text, vars), vars);
}

// A number is written as the language writes numbers, as the plural forms write theirs.
const fill = (text: string, vars: Record<string, string | number>) =>
  text.replace(/\{(\w+)\}/g, (m, name: string) => {
    if (!(name in vars)) return m;
    const value = vars[name]!;
    return typeof value === 'number' ? formatNumber(value) : value;
  });

/**
 * Chooses the forms of "{count, plural, one {# mod} other {# mods}}" by the language's plural
 * rules; "#" stands for the number. The number may be given formatted ("1,234").
 */
function plurals(text: string, vars: Record<string, string | number>): string {
  const head = /\{(\w+), plural,/g;
  let out = '';
  let from = 0;
  for (let m = head.exec(text); m; m = head.exec(text)) {
    // The options run to the brace that closes the opening one.
    let depth = 1;
    let i = head.lastIndex;
    for (; i < text.length && depth > 0; i++) {
      if (text[i] === '{') depth++;
      else if (text[i] === '}') depth--;
    }
    const body = text.slice(head.lastIndex, i - 1);
    const forms = pluralForms(body);
    const raw = vars[m[1]!];
    const n = typeof raw === 'number' ? raw : Number(String(raw ?? '').replace(/[^\d.-]/g, ''));
    const shown = typeof raw === 'number' ? formatNumber(raw) : String(raw ?? '');
    const form = forms[`=${n}`] ?? forms[new Intl.PluralRules(language).select(n)] ?? forms.other ?? '';
    out += text.slice(from, m.index) + form.replace(/#/g, shown);
    from = i;
    head.lastIndex = i;
  }
  return out + text.slice(from);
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

/** The forms of a plural's body "one {…} other {…}"; a form may hold placeholders of its own. */
function pluralForms(body: string): Record<string, string> {
  const forms: Record<string, string> = {};
  const name = /\s*(=?\w+)\s*\{/y;
  let at = 0;
  while (at < body.length) {
    name.lastIndex = at;
    const m = name.exec(body);
    if (!m) break;
    let depth = 1;
    let i = name.lastIndex;
    for (; i < body.length && depth > 0; i++) {
      if (body[i] === '{') depth++;
      else if (body[i] === '}') depth--;
    }
    forms[m[1]!] = body.slice(name.lastIndex, i - 1);
    at = i;
  }
  return forms;
}
