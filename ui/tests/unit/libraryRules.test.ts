import { describe, expect, it } from 'vitest';
import { buildModsQuery, DEFAULT_FILTERS } from '../../src/library/modsQuery';
import { collectionIdOf, profileFileName } from '../../src/library/profileFileName';
import { nextSeenReport } from '../../src/library/AutoUpdateReportNotice';
import { activeDownloadCount, bulkAction, downloadActions, downloadsRefreshInterval } from '../../src/library/downloadActions';
import { autoSort, moveEntry } from '../../src/ipc/mock/libraryMock';
import type { DownloadItem, LibraryMod } from '../../src/ipc/schemas';
import { IpcError } from '../../src/ipc/errors';

describe('the mods query of the filter bar', () => {
  it.each([
    [{}, { scope: 'mods' }],
    [{ q: '   ' }, { scope: 'mods' }],
    [{ q: 'neon skyline' }, { scope: 'mods', q: 'neon skyline' }],
    [{ q: ' neon ' }, { scope: 'mods', q: ' neon ' }],
    [{ status: 'enabled' }, { scope: 'mods', status: 'enabled' }],
    [{ source: 'local', category: 'Vehicles' }, { scope: 'mods', source: 'local', category: 'Vehicles' }],
    [{ category: '' }, { scope: 'mods' }],
    [{ sort: 'updated' }, { scope: 'mods' }],
    [{ sort: 'name' }, { scope: 'mods', sort: 'name' }],
  ] as const)('%j gives %j', (patch, query) => {
    expect(buildModsQuery({ ...DEFAULT_FILTERS, ...patch })).toStrictEqual(query);
  });
});

describe('profile files and import texts', () => {
  it.each([
    ['Race: night?', 'Race night.qvprofile'],
    ['a/b\\c|d*e"f<g>h', 'a b c d e f g h.qvprofile'],
    ['tab\there\u0001', 'tab here.qvprofile'],
    ['  spaced   out  ', 'spaced out.qvprofile'],
    ['ends with dots...', 'ends with dots.qvprofile'],
    ['?:*', 'profile.qvprofile'],
    ['', 'profile.qvprofile'],
    ['Café ü', 'Café ü.qvprofile'],
  ])('%j is proposed as %j', (name, file) => {
    expect(profileFileName(name)).toBe(file);
  });

  it.each([
    ['col_77', 'col_77'],
    ['  https://quorvel.example/collections/col_9ab  ', 'col_9ab'],
    ['quorvel://collection/abc?src=web', 'abc'],
    ['qvp1.abcdef', null],
    ['https://quorvel.example/mods/a/b', null],
  ])('%j is the collection %j', (text, id) => {
    expect(collectionIdOf(text)).toBe(id);
  });
});

describe('download actions', () => {
  it.each([
    ['queued', ['pause', 'cancel']],
    ['downloading', ['pause', 'cancel']],
    ['paused', ['resume', 'cancel']],
    ['verifying', ['cancel']],
    ['installing', ['cancel']],
    ['done', []],
    ['failed', ['retry']],
    ['cancelled', []],
  ] as const)('%s offers %j', (state, actions) => {
    expect(downloadActions(state)).toStrictEqual(actions);
  });

  const item = (id: string, state: DownloadItem['state']) => ({ id, state }) as DownloadItem;
  it('one button pauses the downloading items, else resumes the paused ones, only with two active', () => {
    expect(bulkAction([item('a', 'downloading'), item('b', 'paused'), item('c', 'downloading')])).toStrictEqual({ action: 'pause', ids: ['a', 'c'] });
    expect(bulkAction([item('a', 'queued'), item('b', 'paused'), item('c', 'done')])).toStrictEqual({ action: 'resume', ids: ['b'] });
    expect(bulkAction([item('a', 'downloading'), item('b', 'done')])).toBeNull();
    expect(bulkAction([item('a', 'queued'), item('b', 'verifying')])).toBeNull();
  });

  it.each([
    [['queued', 'downloading', 'paused', 'verifying', 'installing', 'done', 'failed', 'cancelled'], 5, 5000],
    [['paused'], 1, 5000],
    [['done', 'failed', 'cancelled'], 0, false],
    [[], 0, false],
  ] as const)('the queue %j counts %i under way and is asked again after %s ms', (states, count, interval) => {
    const items = states.map((s, i) => item(`d${i}`, s));
    expect(activeDownloadCount(items)).toBe(count);
    expect(downloadsRefreshInterval(items)).toBe(interval);
  });

  it('a queue not read yet is not asked again on a timer', () => {
    expect(downloadsRefreshInterval(undefined)).toBe(false);
  });

  it.each([
    [undefined, 'r1', { seen: 'r1', tell: false }],
    [undefined, null, { seen: null, tell: false }],
    ['r1', 'r1', { seen: 'r1', tell: false }],
    ['r1', 'r2', { seen: 'r2', tell: true }],
    [null, 'r1', { seen: 'r1', tell: true }],
    ['r1', null, { seen: 'r1', tell: false }],
  ] as const)('an automatic update report seen %j, answered %j: %j', (seen, id, next) => {
    expect(nextSeenReport(seen, id)).toStrictEqual(next);
  });
});

describe('the mock load order', () => {
  const mods = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ ref: `o/m${i + 1}`, name: `M${i + 1}`, kind: i === n - 1 ? 'loader' : 'asset-pack', loadOrder: i + 1 }) as LibraryMod);
  const order = (ms: LibraryMod[]) => [...ms].sort((a, b) => a.loadOrder - b.loadOrder).map((m) => m.ref);

  it('a move shifts the entries between, locked ones too; past the end goes last', () => {
    const locked = new Set(['o/m2']);
    expect(order(moveEntry(mods(5), locked, 'o/m5', 1))).toStrictEqual(['o/m5', 'o/m1', 'o/m2', 'o/m3', 'o/m4']);
    expect(order(moveEntry(mods(3), new Set(), 'o/m1', 99))).toStrictEqual(['o/m2', 'o/m3', 'o/m1']);
  });

  it('a locked entry and position 0 are refused; auto sort keeps locked entries in place', () => {
    expect(() => moveEntry(mods(3), new Set(['o/m1']), 'o/m1', 2)).toThrow(new IpcError('CONFLICT', 'o/m1 is locked in place. Unlock it to move it.'));
    expect(() => moveEntry(mods(3), new Set(), 'o/m1', 0)).toThrow('Positions start at 1.');
    expect(order(autoSort(mods(4), new Set(['o/m1'])))).toStrictEqual(['o/m1', 'o/m4', 'o/m2', 'o/m3']);
  });
});
