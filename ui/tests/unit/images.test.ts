import { describe, expect, it } from 'vitest';

import { ART_NAMES } from '../../src/catalog/demoCatalog';
import { FALLBACK_ART, imageSource } from '../../src/catalog/images';

describe('catalogue pictures', () => {
  it('gives every art name of the data set a bundled picture of its own', () => {
    expect(ART_NAMES.size).toBeGreaterThan(1);
    for (const name of ART_NAMES) {
      const source = imageSource(`art:${name}`);
      expect(source.endsWith(`${name}.svg`), name).toBe(true);
      if (name !== 'vice-skyline') expect(source, name).not.toBe(FALLBACK_ART);
    }
    expect(FALLBACK_ART.endsWith('vice-skyline.svg')).toBe(true);
  });

  it('falls back for unknown art and missing or foreign addresses, and keeps web and data pictures', () => {
    const cases: [string | null | undefined, string][] = [
      ['art:no-such-art', FALLBACK_ART],
      [null, FALLBACK_ART],
      ['', FALLBACK_ART],
      ['file:///etc/passwd', FALLBACK_ART],
      ['https://cdn.example.test/a.png', 'https://cdn.example.test/a.png'],
      ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    ];
    for (const [url, expected] of cases) expect(imageSource(url), String(url)).toBe(expected);
  });
});
