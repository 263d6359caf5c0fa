import { afterEach, describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatNumber, formatRegion, setLanguage, t } from '../../src/i18n/i18n';

afterEach(() => setLanguage('en'));

describe('i18n', () => {
  it.each([
    [0, '0 bytes'],
    [999, '999 bytes'],
    [1000, '1 kB'],
    [48_000_000, '48 MB'],
    [1_250_000_000, '1.3 GB'],
  ])('formats %i bytes as %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it('fills placeholders, keeps unknown ones, and falls back to English', () => {
    expect(t('nav.activeDownloads', { count: 3 })).toBe('3 active');
    expect(t('nav.activeDownloads')).toBe('{count} active');
    setLanguage('pt-BR');
    expect(t('nav.mods')).toBe('Mods');
  });

  it.each([
    [1, 'Uninstall 1 mod?'],
    [0, 'Uninstall 0 mods?'],
    [2, 'Uninstall 2 mods?'],
    ['1,234', 'Uninstall 1,234 mods?'],
  ])('chooses the plural form by the count %s', (count, text) => {
    expect(t('uninstall.title', { count })).toBe(text);
  });

  it('fills plural forms beside plain placeholders, several in one text', () => {
    expect(t('profiles.counts', { mods: 1, enabled: 1 })).toBe('1 mod, 1 enabled');
    expect(t('studio.totals', { projects: 1, downloads: '15,650', ratings: 1 })).toBe('1 project · 15,650 downloads · 1 rating');
    expect(t('profiles.missing', { count: 1, names: 'A' })).toBe('1 mod of this profile is not installed: A.');
    // One number, one way of writing it, in the plural and in a plain placeholder alike.
    expect(t('dashboard.pending', { count: 6636, add: 6636, replace: 0, remove: 1200 })).toBe('6,636 changes to deploy: 6,636 to add, 0 to replace, 1,200 to remove.');
  });

  it('formats numbers, dates and regions with Intl in the current language', () => {
    expect(formatNumber(12345)).toBe('12,345');
    expect(formatDate('2026-12-15T12:00:00Z')).toBe('Dec 15, 2026');
    expect(formatDate('not a date')).toBe('not a date');
    expect(formatRegion('BR')).toBe('Brazil');
    setLanguage('de');
    expect(formatNumber(12345)).toBe('12.345');
  });
});
