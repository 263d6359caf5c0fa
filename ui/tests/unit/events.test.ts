import { describe, expect, it, vi } from 'vitest';
import { QueryObserver } from '@tanstack/react-query';
import { createRuntime } from '../../src/app/runtime';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { subscribeEvents } from '../../src/state/events';
import { LIBRARY_ANSWERS, queryKey } from '../../src/state/queryKeys';
import type { CommandName } from '../../src/ipc/commands';

// vitest's own bound on a wait is one second, which a busy two-core machine can pass before an
// answer is in; a wait ends as soon as its condition holds.
const settled = { timeout: 5_000 };

const tick = () => new Promise((r) => setTimeout(r, 0));

/** A runtime over the mock whose cache watches the given commands, as mounted pages would. */
async function watching(names: CommandName[]) {
  const adapter = createMockAdapter();
  const rt = createRuntime(adapter);
  subscribeEvents(rt);
  const args: Partial<Record<CommandName, Record<string, unknown>>> = {
    mods_list: { query: {} },
    mod_get: { modRef: 'vice/neon-nights' },
    library_status: { refs: ['vice/neon-nights'] },
    launch_methods_list: { installId: 'gi_main' },
    launch_setup_get: { installId: 'gi_main' },
  };
  const observers = names.map((name) => {
    const a = args[name];
    const obs = new QueryObserver(rt.queryClient, {
      queryKey: queryKey(name, a),
      queryFn: () => (rt.commands[name] as (x?: unknown) => Promise<unknown>)(a),
    });
    obs.subscribe(() => {});
    return obs;
  });
  await vi.waitFor(() => expect(observers.every((o) => o.getCurrentResult().status !== 'pending')).toBe(true), settled);
  adapter.calls.length = 0;
  return { adapter, rt };
}

describe('native events and the query cache', () => {
  it('"library://changed" asks again for exactly the thirteen library answers', async () => {
    const others: CommandName[] = ['downloads_list', 'settings_get', 'auth_state', 'games_list', 'notifications_list', 'app_info'];
    const { adapter } = await watching([...LIBRARY_ANSWERS, ...others]);
    adapter.emit('library://changed', { installId: 'gi_main', refs: [] });
    await vi.waitFor(() => expect(adapter.calls).toHaveLength(13), settled);
    await tick();
    expect(adapter.calls.map((c) => c.name).sort()).toEqual([...LIBRARY_ANSWERS].sort());
  });

  it('"downloads://changed" replaces the download list without asking again', async () => {
    const { adapter, rt } = await watching(['downloads_list']);
    const item = {
      id: 'dl_x', ref: 'a/b', name: 'B', version: '1.0.0', thumbnailUrl: null, sizeBytes: 10, receivedBytes: 5,
      state: 'downloading', speedBps: null, error: null, createdAt: '2026-12-17T10:00:00Z',
    };
    adapter.emit('downloads://changed', { items: [item] });
    await tick();
    expect(rt.queryClient.getQueryData(queryKey('downloads_list'))).toEqual([item]);
    expect(adapter.calls).toEqual([]);
  });

  it('"auth://state" replaces the sign-in state and asks again for every other answer on screen but the program facts and the library health', async () => {
    const { adapter, rt } = await watching(['auth_state', 'settings_get', 'mods_list', 'profiles_list', 'updates_check', 'app_info', 'library_health']);
    adapter.emit('auth://state', { state: 'signedOut' });
    await vi.waitFor(() => expect(adapter.calls).toHaveLength(4), settled);
    await tick();
    expect(adapter.calls.map((c) => c.name).sort()).toEqual(['mods_list', 'profiles_list', 'settings_get', 'updates_check']);
    expect(rt.queryClient.getQueryData(queryKey('auth_state'))).toEqual({ state: 'signedOut' });
    adapter.calls.length = 0;
    adapter.emit('auth://state', { state: 'signedIn', user: { id: 'u', email: 'p@example.test', handle: 'p', displayName: 'P', avatarUrl: null, roles: [] } });
    await vi.waitFor(() => expect(adapter.calls).toHaveLength(4), settled);
    await tick();
    expect(adapter.calls.map((c) => c.name).sort()).toEqual(['mods_list', 'profiles_list', 'settings_get', 'updates_check']);
  });

  it('after a sign-out no answer of the account stays in the cache while it is asked again; a sign-in keeps them meanwhile', async () => {
    const { adapter, rt } = await watching(['auth_state', 'updates_check', 'profiles_list', 'app_info']);
    expect(rt.queryClient.getQueryData(queryKey('updates_check'))).toBeDefined();
    adapter.emit('auth://state', { state: 'signedIn', user: { id: 'u', email: null, handle: 'p', displayName: 'P', avatarUrl: null, roles: [] } });
    expect(rt.queryClient.getQueryData(queryKey('profiles_list'))).toBeDefined();
    await tick();
    adapter.emit('auth://state', { state: 'signedOut' });
    expect(rt.queryClient.getQueryData(queryKey('updates_check'))).toBeUndefined();
    expect(rt.queryClient.getQueryData(queryKey('profiles_list'))).toBeUndefined();
    expect(rt.queryClient.getQueryData(queryKey('app_info'))).toBeDefined();
  });

  it('"game://state" sets the running state of its install; every "job://finished" asks again for the updates, so does "library://changed"', async () => {
    const { adapter, rt } = await watching(['games_list', 'updates_check']);
    adapter.emit('game://state', { installId: 'gi_main', running: true, build: { status: 'known', version: '1.0.3' } });
    await tick();
    const games = rt.queryClient.getQueryData<{ running: boolean; build: { version: string } }[]>(queryKey('games_list'));
    expect(games?.[0]).toMatchObject({ running: true, build: { version: '1.0.3' } });
    expect(adapter.calls).toEqual([]);
    const checks = () => adapter.calls.filter((c) => c.name === 'updates_check').length;
    adapter.emit('job://finished', { jobId: 'job_1', ok: true });
    await vi.waitFor(() => expect(checks()).toBe(1), settled);
    adapter.emit('job://finished', { jobId: 'job_2', ok: false, error: { code: 'OFFLINE', message: 'offline', details: null } });
    await vi.waitFor(() => expect(checks()).toBe(2), settled);
    adapter.emit('library://changed', { installId: 'gi_main', refs: [] });
    await vi.waitFor(() => expect(checks()).toBe(3), settled);
  });

  it('"job://finished" of a deploy asks again what a deploy would change', async () => {
    const { adapter } = await watching(['deploy_preview', 'mods_list']);
    adapter.emit('job://finished', { jobId: 'job_d', ok: true });
    await vi.waitFor(() => expect(adapter.calls.map((c) => c.name)).toContain('deploy_preview'), settled);
    await tick();
    expect(adapter.calls.map((c) => c.name)).not.toContain('mods_list');
  });

  it('"job://finished" hands each job\'s outcome to notifications_toast once: its title and "Done", or the reason; a deploy the page did not start is named the automatic deploy', async () => {
    const { adapter, rt } = await watching([]);
    rt.jobs.started('job_a', 'Moving the library folder', { kind: 'migrate' });
    adapter.emit('job://finished', { jobId: 'job_a', ok: true });
    adapter.emit('job://finished', { jobId: 'job_a', ok: true });
    adapter.emit('job://progress', { jobId: 'job_b', kind: 'deploy', done: 1, total: 2, message: 'Copying' });
    adapter.emit('job://finished', { jobId: 'job_b', ok: false, error: { code: 'DEPLOY_FAILED', message: 'A file is in use.', details: null } });
    adapter.emit('job://finished', { jobId: 'job_c', ok: false });
    await tick();
    expect(adapter.calls.filter((c) => c.name === 'notifications_toast').map((c) => c.args)).toEqual([
      { title: 'Moving the library folder', body: 'Done' },
      { title: 'Automatic deploy after your library changed', body: 'A file is in use.' },
      { title: 'Background work', body: 'Failed' },
    ]);
  });

  it('drops a payload that is not its record', async () => {
    const { adapter, rt } = await watching(['downloads_list']);
    const before = rt.queryClient.getQueryData(queryKey('downloads_list'));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    adapter.emit('downloads://changed', { items: [{ id: 1 }] });
    await tick();
    expect(rt.queryClient.getQueryData(queryKey('downloads_list'))).toBe(before);
    expect(warn).toHaveBeenCalled();
  });

  it('"studio://upload" keeps the record by version; every state but "uploading" asks for the studio answers again once', async () => {
    const { adapter, rt } = await watching(['studio_projects_list']);
    const status = new QueryObserver(rt.queryClient, { queryKey: queryKey('studio_version_status', { versionId: 'sv_11' }), queryFn: () => rt.commands.studio_version_status({ versionId: 'sv_11' }) });
    const page = new QueryObserver(rt.queryClient, { queryKey: queryKey('studio_project_get', { projectId: 'sp_1' }), queryFn: () => rt.commands.studio_project_get({ projectId: 'sp_1' }) });
    status.subscribe(() => {});
    page.subscribe(() => {});
    await vi.waitFor(() => expect(adapter.calls).toHaveLength(2), settled);
    adapter.calls.length = 0;
    const upload = { uploadId: 'up_1', versionId: 'sv_11', sentBytes: 5, totalBytes: 10, state: 'uploading', error: null };
    adapter.emit('studio://upload', upload);
    await tick();
    expect(rt.session.get().uploads.sv_11).toEqual(upload);
    expect(adapter.calls).toEqual([]);
    adapter.emit('studio://upload', { ...upload, state: 'failed', error: 'The connection was reset.' });
    await vi.waitFor(() => expect(adapter.calls).toHaveLength(4), settled);
    await tick();
    expect(adapter.calls.map((c) => c.name).sort()).toEqual(['notifications_toast', 'studio_project_get', 'studio_projects_list', 'studio_version_status']);
    expect(adapter.calls.find((c) => c.name === 'notifications_toast')?.args).toEqual({ title: 'Upload failed', body: 'The connection was reset.' });
  });
  it('a failed upload is told once while its draft stays failed, and again after a resume fails anew', async () => {
    const { adapter } = await watching([]);
    const toasts = () => adapter.calls.filter((c) => c.name === 'notifications_toast').length;
    const draft = { uploadId: 'up_1', versionId: 'sv_11', totalBytes: 20, error: 'extra.pdf: The connection was reset.' };
    const states: [string, number, number][] = [
      ['failed', 10, 1],
      // The package goes on while the extra file stays failed: the combined state stays failed.
      ['failed', 14, 1],
      ['failed', 18, 1],
      ['uploading', 18, 1],
      ['failed', 19, 2],
    ];
    for (const [state, sentBytes, told] of states) {
      adapter.emit('studio://upload', { ...draft, state, sentBytes, error: state === 'failed' ? draft.error : null });
      await tick();
      expect([state, sentBytes, toasts()]).toEqual([state, sentBytes, told]);
    }
  });
  it('a list whose first answer is still on its way when the library changes is asked again, and the later answer shows', async () => {
    const adapter = createMockAdapter();
    const rt = createRuntime(adapter);
    subscribeEvents(rt);
    // The first answer was asked before the change and comes after it; the second is asked after it.
    const answers: ((value: string) => void)[] = [];
    const obs = new QueryObserver(rt.queryClient, {
      queryKey: queryKey('mods_list', { query: { q: 'police' } }),
      queryFn: () => new Promise<string>((resolve) => answers.push(resolve)),
    });
    obs.subscribe(() => {});
    await vi.waitFor(() => expect(answers).toHaveLength(1), settled);
    adapter.emit('library://changed', { installId: 'gi_main', refs: ['garage-vi/police-response-overhaul'] });
    await vi.waitFor(() => expect(answers).toHaveLength(2), settled);
    answers[1]!('after the change');
    answers[0]!('before the change');
    await vi.waitFor(() => expect(obs.getCurrentResult().data).toBe('after the change'), settled);
    await tick();
    expect(obs.getCurrentResult().data).toBe('after the change');
  });

  it('an invalidation that asks nothing again leaves a first answer on its way alone', async () => {
    const rt = createRuntime(createMockAdapter());
    let asked = 0;
    const obs = new QueryObserver(rt.queryClient, {
      queryKey: queryKey('conflicts_get'),
      queryFn: () => {
        asked += 1;
        return new Promise<string>((resolve) => setTimeout(() => resolve('the answer'), 10));
      },
    });
    obs.subscribe(() => {});
    await rt.queryClient.invalidateQueries({ queryKey: queryKey('conflicts_get'), refetchType: 'none' });
    await vi.waitFor(() => expect(obs.getCurrentResult().data).toBe('the answer'), settled);
    expect(asked).toBe(1);
  });
});
