import { describe, expect, it } from 'vitest';
import { createSettingsPatcher } from '../../src/setup/settingsPatch';
import { displayNameValid, handleValid, typedHandle } from '../../src/setup/ProfileForm';
import { canShareLogs, graceDaysLeft } from '../../src/setup/AccountSections';
import { DEFAULT_SETTINGS, createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import type { Settings } from '../../src/ipc/schemas';
import { IpcError } from '../../src/ipc/errors';
import { markedRead, notificationTarget } from '../../src/setup/NotificationsPanel';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function harness() {
  let shown: Settings = { ...DEFAULT_SETTINGS };
  const sent: { patch: Partial<Settings>; answer: ReturnType<typeof deferred<Settings>> }[] = [];
  const errors: Record<string, string | null> = {};
  const change = createSettingsPatcher({
    read: () => shown,
    write: (next) => {
      shown = next;
    },
    send: (patch) => {
      const answer = deferred<Settings>();
      sent.push({ patch, answer });
      return answer.promise;
    },
    fieldError: (key, message) => {
      errors[key] = message;
    },
  });
  return { change, sent, errors, shown: () => shown };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('settings patches', () => {
  it('shows a change at once, sends one key per patch in order, and keeps the newest reply', async () => {
    const h = harness();
    const first = h.change('theme', 'dark');
    expect(h.shown().theme).toBe('dark');
    const second = h.change('theme', 'light');
    await tick();
    expect(h.sent.map((s) => s.patch)).toEqual([{ theme: 'dark' }]);
    // The older reply arrives after the newer change: it must not put "dark" back.
    h.sent[0]!.answer.resolve({ ...DEFAULT_SETTINGS, theme: 'dark' });
    await first;
    expect(h.shown().theme).toBe('light');
    await tick();
    expect(h.sent.map((s) => s.patch)).toEqual([{ theme: 'dark' }, { theme: 'light' }]);
    h.sent[1]!.answer.resolve({ ...DEFAULT_SETTINGS, theme: 'light', telemetry: false });
    await second;
    expect(h.shown()).toMatchObject({ theme: 'light', telemetry: false });
  });

  it('a refusal puts the old value back and keeps the message at the field; the next change clears it', async () => {
    const h = harness();
    const p = h.change('keepPreviousVersions', 9);
    expect(h.shown().keepPreviousVersions).toBe(9);
    await tick();
    h.sent[0]!.answer.reject({ code: 'VALIDATION', message: 'keepPreviousVersions must be between 0 and 5.' });
    await p;
    expect(h.shown().keepPreviousVersions).toBe(1);
    expect(h.errors.keepPreviousVersions).toBe('keepPreviousVersions must be between 0 and 5.');
    void h.change('keepPreviousVersions', 3);
    expect(h.errors.keepPreviousVersions).toBeNull();
  });

  it('a refused older change does not undo a newer change of the same key', async () => {
    const h = harness();
    const older = h.change('downloadConcurrency', 50);
    void h.change('downloadConcurrency', 4);
    await tick();
    h.sent[0]!.answer.reject(new IpcError('VALIDATION', 'too many'));
    await older;
    expect(h.shown().downloadConcurrency).toBe(4);
    expect(h.errors.downloadConcurrency ?? null).toBeNull();
  });
});

describe('profile form rules', () => {
  it.each([
    ['Ab_c', 'abc'],
    ['Player One', 'playerone'],
    ['-x-Y-', '-x-y-'],
    ['Ünïcode9', 'ncode9'],
    ['a'.repeat(50), 'a'.repeat(39)],
  ])('typing %j gives %j', (typed, handle) => expect(typedHandle(typed)).toBe(handle));

  it.each([
    ['ab', true],
    ['a', false],
    ['-ab', false],
    ['9-lives', true],
    ['a'.repeat(39), true],
    ['a'.repeat(40), false],
  ])('handle %j valid: %j', (h, ok) => expect(handleValid(h)).toBe(ok));

  it.each([
    ['  A ', false],
    [' Al ', true],
    ['x'.repeat(60), true],
    ['x'.repeat(61), false],
  ])('display name %j valid: %j', (n, ok) => expect(displayNameValid(n)).toBe(ok));
});

describe('account facts', () => {
  const now = new Date('2026-12-17T12:00:00Z');
  it.each([
    ['2026-12-19T12:00:00Z', 2],
    ['2026-12-19T12:00:01Z', 3],
    ['2026-12-17T12:00:00.001Z', 1],
    ['2026-12-10T00:00:00Z', 0],
    ['not a date', 0],
  ])('grace until %s leaves %d days', (until, days) => expect(graceDaysLeft(until, now)).toBe(days));

  it('log sharing only while signed in and online', () => {
    const user = { id: 'u', email: 'e', handle: 'h', displayName: null, avatarUrl: null, roles: [] };
    expect(canShareLogs({ state: 'signedIn', user })).toBe(true);
    expect(canShareLogs({ state: 'offlineGrace', user, until: '2027-01-01T00:00:00Z' })).toBe(false);
    expect(canShareLogs({ state: 'signedOut' })).toBe(false);
  });
});

describe('mock game installs', () => {
  it('detects two installs; adding one marks it added on the next detect; the first added is active', async () => {
    const mock = createMockAdapter({ noGames: true });
    const detected = (await mock.invoke('games_detect', {})) as { root: string; alreadyAdded: boolean }[];
    expect(detected.map((d) => d.alreadyAdded)).toEqual([false, false]);
    const added = (await mock.invoke('games_add', { path: detected[1]!.root })) as { active: boolean; store: string };
    expect(added).toMatchObject({ active: true, store: 'rockstar' });
    const again = (await mock.invoke('games_detect', {})) as { alreadyAdded: boolean }[];
    expect(again.map((d) => d.alreadyAdded)).toEqual([false, true]);
    await expect(mock.invoke('games_add', { path: detected[1]!.root.toUpperCase() + '/' })).rejects.toMatchObject({ code: 'CONFLICT' });
  });
});

describe('notifications', () => {
  it.each([
    ['/mods/leo/port-gellhorn-hd', { kind: 'app', to: '/mods/leo/port-gellhorn-hd' }],
    ['/mods/qorvstudio/lighting#comment-demo-1', { kind: 'app', to: '/mods/qorvstudio/lighting#comment-demo-1' }],
    ['/studio/prj_1', { kind: 'app', to: '/studio/prj_1' }],
    // The site's creator dashboard is the app's studio; a path no page shows is not offered.
    ['/creator', { kind: 'app', to: '/studio' }],
    ['/creators', null],
    ['/nowhere/at/all', null],
    ['https://quorvel.example/news', { kind: 'web', to: 'https://quorvel.example/news' }],
    ['http://quorvel.example/a', { kind: 'web', to: 'http://quorvel.example/a' }],
    ['//evil.example/x', null],
    ['/\\evil.example', null],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['mods/relative', null],
    [null, null],
  ])('a link %j leads to %j', (href, target) => expect(notificationTarget(href)).toEqual(target));

  it('marks read at once: one lowers the count by the newly read, all sets it to 0', () => {
    const item = (id: string, readAt: string | null) => ({ id, type: 't', title: id, body: '', href: null, readAt, createdAt: '2026-12-01T00:00:00Z' });
    const page = { items: [item('a', null), item('b', null), item('c', '2026-12-02T00:00:00Z')], nextCursor: 'n', unread: 5 };
    const one = markedRead(page, ['a', 'c'], 'now');
    expect(one.unread).toBe(4);
    expect(one.items.map((n) => n.readAt)).toEqual(['now', null, '2026-12-02T00:00:00Z']);
    expect(markedRead(page, 'all', 'now').unread).toBe(0);
  });
});
