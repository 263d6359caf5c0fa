import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// The demo's data set lives once for the native side (libs/demo/data, compiled into the program)
// and once here for the catalogue views: the UI's build is keyed on ui/ alone, so it keeps its own
// copy. The two must stay the same bytes.
const read = (relative: string) => readFileSync(fileURLToPath(new URL(relative, import.meta.url)), 'utf8');

describe('demo data set', () => {
  it('is the same text as the native demo data set', () => {
    const ui = read('../../src/ipc/mock/fixtures/demo-mods.json');
    const native = read('../../../libs/demo/data/demo-mods.json');
    expect(ui).toBe(native);
  });

  it('holds no placeholder texts', () => {
    const mods = (JSON.parse(read('../../src/ipc/mock/fixtures/demo-mods.json')) as { mods: Record<string, unknown>[] }).mods;
    const shown = mods.flatMap((m) => [m.name, m.summary, m.description].filter((v): v is string => typeof v === 'string'));
    expect(shown.filter((text) => /placeholder|lorem|todo/i.test(text))).toEqual([]);
  });
});
