// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRuntime } from '../../src/app/runtime';
import { startApp, APP_UPDATE_STATUS_INTERVAL_MS } from '../../src/app/startup';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { EVENT_NAMES } from '../../src/ipc/adapter';

// vitest's own bound on a wait is one second, which a busy two-core machine can pass before an
// answer is in; a wait ends as soon as its condition holds.
const settled = { timeout: 5_000 };

let stop: (() => void) | undefined;
afterEach(() => {
  stop?.();
  stop = undefined;
  vi.useRealTimers();
});

describe('start-up', () => {
  it('subscribes to the ten events before it asks for pending deep links, once, and keeps the first link', async () => {
    const adapter = createMockAdapter();
    const order: string[] = [];
    const listen = adapter.listen.bind(adapter);
    adapter.listen = (event, cb) => {
      order.push(`listen ${event}`);
      return listen(event, cb);
    };
    const invoke = adapter.invoke.bind(adapter);
    adapter.invoke = (name, args) => {
      order.push(name);
      if (name === 'deeplink_pending') {
        return Promise.resolve([
          { kind: 'mod', owner: 'vice', slug: 'neon-nights', src: null },
          { kind: 'user', handle: 'mara', src: 'web' },
        ]);
      }
      return invoke(name, args);
    };
    const rt = createRuntime(adapter);
    stop = startApp(rt);
    await vi.waitFor(() => expect(rt.session.get().link).toMatchObject({ kind: 'mod', slug: 'neon-nights' }), settled);
    const firstCall = order.findIndex((e) => !e.startsWith('listen'));
    expect(order.slice(0, firstCall).sort()).toEqual(EVENT_NAMES.map((e) => `listen ${e}`).sort());
    expect(order[firstCall]).toBe('deeplink_pending');
    expect(order.filter((e) => e === 'deeplink_pending')).toHaveLength(1);
    for (const name of ['app_info', 'library_health', 'auth_state', 'settings_get', 'app_update_status', 'tray_set_labels']) {
      await vi.waitFor(() => expect(order).toContain(name), settled);
    }
    // A link that arrives while one is shown does not replace it.
    adapter.emit('deeplink://received', { kind: 'collection', id: 'col_9', src: null });
    expect(rt.session.get().link).toMatchObject({ kind: 'mod' });
  });

  it('sends eight non-empty tray texts within their limits', async () => {
    const adapter = createMockAdapter();
    const rt = createRuntime(adapter);
    stop = startApp(rt);
    await vi.waitFor(() => expect(adapter.calls.some((c) => c.name === 'tray_set_labels')).toBe(true), settled);
    const labels = adapter.calls.find((c) => c.name === 'tray_set_labels')!.args.labels as Record<string, string>;
    const limits = { open: 64, playModded: 64, playClean: 64, restoreVanilla: 64, quit: 64, playing: 200, signInToPlay: 200, restoring: 200 };
    expect(Object.keys(labels).sort()).toEqual(Object.keys(limits).sort());
    for (const [key, max] of Object.entries(limits)) {
      expect(labels[key]!.trim().length, key).toBeGreaterThan(0);
      expect([...labels[key]!].length, key).toBeLessThanOrEqual(max);
    }
  });

  it('sends the tray texts again when the language changes, not when other settings change', async () => {
    const adapter = createMockAdapter();
    const rt = createRuntime(adapter);
    stop = startApp(rt);
    const count = () => adapter.calls.filter((c) => c.name === 'tray_set_labels').length;
    await vi.waitFor(() => expect(count()).toBe(1), settled);
    const settings = await rt.commands.settings_set({ patch: { theme: 'dark' } });
    rt.queryClient.setQueryData(['settings_get'], settings);
    rt.queryClient.setQueryData(['settings_get'], { ...settings, language: 'pt-BR' });
    await vi.waitFor(() => expect(count()).toBe(2), settled);
    rt.queryClient.setQueryData(['settings_get'], { ...settings, language: 'pt-BR', telemetry: false });
    await new Promise((r) => setTimeout(r, 10));
    expect(count()).toBe(2);
  });

  it('asks for the program update status every 300 s and when an update is announced', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const adapter = createMockAdapter();
    const rt = createRuntime(adapter);
    stop = startApp(rt);
    // Keep the answer watched, as the frame does.
    const { QueryObserver } = await import('@tanstack/react-query');
    const obs = new QueryObserver(rt.queryClient, { queryKey: ['app_update_status'], queryFn: () => rt.commands.app_update_status(), staleTime: Infinity });
    const off = obs.subscribe(() => {});
    const count = () => adapter.calls.filter((c) => c.name === 'app_update_status').length;
    await vi.waitFor(() => expect(count()).toBe(1), settled);
    vi.advanceTimersByTime(APP_UPDATE_STATUS_INTERVAL_MS);
    await vi.waitFor(() => expect(count()).toBe(2), settled);
    adapter.emit('update://app-available', { version: '0.4.0', notes: 'New', critical: false, forced: false });
    await vi.waitFor(() => expect(count()).toBe(3), settled);
    expect(rt.session.get().appUpdate).toMatchObject({ version: '0.4.0' });
    off();
  });
});
