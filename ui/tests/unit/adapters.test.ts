// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createShellAdapter, windowBridge } from '../../src/ipc/shellAdapter';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { createCommands } from '../../src/ipc/commands';
import { IpcError } from '../../src/ipc/errors';
import { installLinkCatcher } from '../../src/frame/linkCatcher';
import { createStore } from '../../src/state/store';
import { initialSession } from '../../src/state/events';

afterEach(() => {
  delete window.__QV_BRIDGE__;
});

describe('shell adapter', () => {
  function bridge(reply: (cmd: string, args?: object) => Promise<unknown>) {
    const listeners: Record<string, (p: unknown) => void> = {};
    let drop: ((paths: string[]) => void) | undefined;
    return {
      invoke: vi.fn(reply),
      listen: vi.fn((event: string, cb: (p: unknown) => void) => {
        listeners[event] = cb;
        return () => delete listeners[event];
      }),
      onFileDrop: vi.fn((cb: (paths: string[]) => void) => {
        drop = cb;
        return () => (drop = undefined);
      }),
      listeners,
      drop: (paths: unknown) => drop?.(paths as string[]),
    };
  }

  it('is used only when the window has a bridge', () => {
    expect(windowBridge()).toBeUndefined();
    window.__QV_BRIDGE__ = bridge(() => Promise.resolve(null));
    expect(windowBridge()).toBe(window.__QV_BRIDGE__);
  });

  it('passes calls through and turns both rejection forms into IpcError', async () => {
    const b = bridge(async (cmd) => {
      if (cmd === 'mod_get') throw { code: 'NOT_FOUND', message: 'Mod not found.' };
      if (cmd === 'nope') throw 'Command nope not found';
      return null;
    });
    const adapter = createShellAdapter(b);
    await expect(adapter.invoke('window_minimize')).resolves.toBeNull();
    expect(b.invoke).toHaveBeenCalledWith('window_minimize', {});
    const e1 = await adapter.invoke('mod_get', { modRef: 'a/b' }).catch((e: unknown) => e);
    expect(e1).toBeInstanceOf(IpcError);
    expect(e1).toMatchObject({ code: 'NOT_FOUND', message: 'Mod not found.' });
    await expect(adapter.invoke('nope')).rejects.toMatchObject({ code: 'INTERNAL', message: 'Command nope not found' });
  });

  it('hands events and dropped paths to the listeners, and removes them', () => {
    const b = bridge(() => Promise.resolve(null));
    const adapter = createShellAdapter(b);
    const seen: unknown[] = [];
    const off = adapter.listen('library://changed', (p) => seen.push(p));
    b.listeners['library://changed']?.({ installId: 'g', refs: [] });
    off();
    expect(b.listeners['library://changed']).toBeUndefined();
    const dropped: string[][] = [];
    adapter.onFileDrop((paths) => dropped.push(paths));
    b.drop(['/home/a.zip', 7, '/home/b.7z']);
    expect(seen).toEqual([{ installId: 'g', refs: [] }]);
    expect(dropped).toEqual([['/home/a.zip', '/home/b.7z']]);
  });
});

describe('mock adapter options', () => {
  it('fills the library up to 5,000 mods and caps there', async () => {
    const commands = createCommands(createMockAdapter({ librarySize: 9000 }));
    const list = await commands.mods_list({ query: { limit: 50 } });
    expect(list.total).toBe(5000);
    expect(list.items).toHaveLength(50);
    expect(new Set((await commands.mods_list({ query: {} })).items.map((m) => m.ref)).size).toBe(5000);
  });

  it('covers every badge in its fixtures', async () => {
    const commands = createCommands(createMockAdapter());
    const { items } = await commands.mods_list({ query: {} });
    const conflicts = await commands.conflicts_get();
    const revoked = await commands.revocations_list();
    expect(items.some((m) => !m.enabled)).toBe(true);
    expect(items.some((m) => m.updateAvailable)).toBe(true);
    expect(items.some((m) => m.pinned)).toBe(true);
    expect(items.some((m) => m.source === 'local')).toBe(true);
    expect(items.some((m) => m.hasCode)).toBe(true);
    expect(items.some((m) => m.kind === 'loader')).toBe(true);
    expect(conflicts.flatMap((c) => [c.winner, ...c.losers]).every((ref) => items.some((m) => m.ref === ref))).toBe(true);
    expect(revoked.every((r) => items.some((m) => m.ref === r.ref))).toBe(true);
    const downloads = await commands.downloads_list();
    expect(new Set(downloads.map((d) => d.state)).size).toBe(8);
    const updates = await commands.updates_check();
    expect(updates.some((u) => u.codeConsent)).toBe(true);
    expect(updates.some((u) => !u.codeConsent)).toBe(true);
    expect((await commands.profiles_list()).length).toBe(2);
    expect((await commands.studio_projects_list()).length).toBe(2);
    expect((await commands.games_list()).length).toBe(1);
  });

  it('starts signed out, uses a fixed clock, and rejects as scripted', async () => {
    const adapter = createMockAdapter({
      signedOut: true,
      now: () => new Date('2026-01-02T03:04:05Z'),
      failures: { games_list: { code: 'GAME_NOT_FOUND', message: 'No game.' }, app_info: 'boom' },
    });
    const commands = createCommands(adapter);
    expect(await commands.auth_state()).toEqual({ state: 'signedOut' });
    await expect(commands.updates_check()).rejects.toMatchObject({ code: 'NOT_SIGNED_IN' });
    await expect(commands.games_list()).rejects.toMatchObject({ code: 'GAME_NOT_FOUND', message: 'No game.' });
    await expect(commands.app_info()).rejects.toMatchObject({ code: 'INTERNAL', message: 'boom' });
    adapter.fail('games_list', undefined);
    await expect(commands.games_list()).resolves.toHaveLength(1);
    const p = await commands.profiles_create({ name: 'Night' });
    expect(p.createdAt).toBe('2026-01-02T03:04:05.000Z');
  });

  it('waits the configured delay before answering', async () => {
    vi.useFakeTimers();
    const adapter = createMockAdapter({ delayMs: 200 });
    let done = false;
    void adapter.invoke('app_info').then(() => (done = true));
    await vi.advanceTimersByTimeAsync(150);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(60);
    expect(done).toBe(true);
    vi.useRealTimers();
  });
});

describe('link catcher', () => {
  it('sends web links to open_external and leaves in-app links alone', async () => {
    const adapter = createMockAdapter();
    const off = installLinkCatcher(document, { commands: createCommands(adapter), session: createStore(initialSession) });
    for (const [id, href] of [['out', 'https://example.com/a'], ['in', '/mods'], ['mail', 'mailto:x@y.z']]) {
      const a = document.createElement('a');
      a.id = id!;
      a.href = href!;
      document.body.append(a);
    }
    const click = (id: string) => {
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
      document.getElementById(id)!.dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    expect(click('out')).toBe(true);
    expect(click('in')).toBe(false);
    expect(click('mail')).toBe(false);
    await Promise.resolve();
    expect(adapter.calls.filter((c) => c.name === 'open_external').map((c) => c.args)).toEqual([{ url: 'https://example.com/a' }]);
    off();
  });
});
