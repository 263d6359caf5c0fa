import { afterEach, describe, expect, it, vi } from 'vitest';
import { COMMAND_NAMES, COMMAND_REPLIES, createCommands } from '../../src/ipc/commands';
import { z } from 'zod';
import { IpcError, toIpcError } from '../../src/ipc/errors';
import { appErrorSchema, eventSchemas } from '../../src/ipc/schemas';
import { anyValueAt, exact } from '../exact';
import { createMockAdapter } from '../../src/ipc/mock/mockAdapter';
import { EVENT_NAMES, type Adapter } from '../../src/ipc/adapter';

// The application's commands, in its own order.
const EXPECTED = `app_info deeplink_pending catalog_get auth_state auth_sign_in auth_cancel_sign_in auth_sign_out
auth_complete_profile account_become_creator games_detect games_add games_list games_set_active games_remove
games_set_deploy_method games_staging_check games_staging_move launch_methods_list launch_setup_get larp_config_get
larp_game_directory_sync larp_folder_open larp_config_save launch_setup_set mods_list mod_get mods_set_enabled
mods_uninstall mod_pin mod_set_options mod_open_folder mod_compat_report library_status social_rate social_follow
social_comment social_comment_pin social_comment_edit social_comment_delete social_report collection_install_plan
collection_install collections_publish collections_mine collection_get collections_create collections_update
collections_add_items collections_delete install_plan install_execute install_file wizard_commit load_order_get
load_order_move load_order_auto_sort load_order_set_locked conflicts_get deploy_preview deploy_run play
restore_vanilla profiles_list profiles_create profiles_rename profiles_delete profiles_switch profiles_export
profiles_import profile_missing_plan profile_missing_install updates_check updates_apply mod_rollback
app_update_check app_update_install app_update_status revocations_list revocations_dismiss updates_auto_report
downloads_list download_pause download_resume download_cancel settings_get settings_set diagnostics_export
diagnostics_share ui_crash_report data_dir_move caches_clear logs_open library_health library_reset deploy_verify
mods_enable_check mod_set_update_policy loaders_list loader_install pick_save_file profiles_export_file
profiles_import_file studio_projects_list studio_folder_scan studio_validate studio_build_package
studio_test_install studio_publish studio_upload_pause studio_upload_resume studio_upload_cancel
studio_version_status studio_project_get studio_project_create studio_project_update studio_media_add
studio_media_read studio_media_remove studio_media_arrange studio_version_yank studio_analytics
studio_project_delete studio_project_transfer studio_package_inspect studio_version_update
studio_version_file_remove studio_members_list studio_member_invite studio_member_update studio_member_remove
notifications_list notifications_mark_read notifications_toast tray_set_labels window_minimize
window_toggle_maximize window_close open_external pick_folder pick_file`.split(/\s+/);

afterEach(() => {
  vi.useRealTimers();
});

const fakeAdapter = (invoke: Adapter['invoke']): Adapter => ({
  kind: 'mock',
  invoke,
  listen: () => () => {},
  onFileDrop: () => () => {},
});

describe('typed commands', () => {
  it('wrap exactly the 140 commands, in order', () => {
    expect(EXPECTED).toHaveLength(140);
    expect(COMMAND_NAMES).toEqual(EXPECTED);
  });

  it('the mock answers every command with a reply that passes its exact record, or an error record, and sends its events in their exact records', async () => {
    // The mock's jobs, sign-in and uploads move on timers: fake ones run every one of them to its
    // end, however slowly the machine runs the test.
    vi.useFakeTimers();
    const adapter = createMockAdapter({ jobStepMs: 1 });
    const events: [string, unknown][] = [];
    for (const e of EVENT_NAMES) adapter.listen(e, (payload) => events.push([e, payload]));
    const args: Record<string, unknown> = {
      id: 'pr_clean', modRef: 'vice/neon-nights', refs: ['vice/neon-nights'], name: 'X', projectId: 'sp_1',
      versionId: 'sv_1', query: {}, patch: {}, ids: 'all', labels: {}, error: { source: 'error', message: 'x' },
    };
    const wrong: string[] = [];
    for (const name of COMMAND_NAMES) {
      let reply: unknown;
      try {
        reply = await adapter.invoke(name, args);
      } catch (raw) {
        const e = toIpcError(raw);
        expect(e.message, name).not.toMatch(/not found$/);
        const r = exact(appErrorSchema).safeParse(e.toAppError());
        if (!r.success) wrong.push(`${name} (error): ${z.prettifyError(r.error)}`);
        continue;
      }
      const r = exact(COMMAND_REPLIES[name] as z.ZodType).safeParse(reply);
      if (!r.success) wrong.push(`${name}: ${z.prettifyError(r.error)}`);
    }
    // The jobs, the sign-in and the uploads the sweep started run to their end.
    await vi.runAllTimersAsync();
    for (const [e, payload] of events) {
      const r = exact(eventSchemas[e as keyof typeof eventSchemas] as z.ZodType).safeParse(payload);
      if (!r.success) wrong.push(`${e}: ${z.prettifyError(r.error)}`);
    }
    expect(wrong).toEqual([]);
    expect(events.map(([e]) => e)).toEqual(expect.arrayContaining(['job://progress', 'job://finished', 'library://changed', 'auth://state']));
    // Every job that reported progress ended.
    const jobIds = (name: string) => new Set(events.filter(([e]) => e === name).map(([, p]) => (p as { jobId: string }).jobId));
    expect(jobIds('job://finished')).toEqual(jobIds('job://progress'));
  });

  it.each([
    ['an error record keeps code, message and details', { code: 'DEPLOY_DRIFT', message: 'Files changed.', details: { count: 2 } }, 'DEPLOY_DRIFT', 'Files changed.', { count: 2 }],
    ['a plain text becomes INTERNAL', 'command mods_list missing required key query', 'INTERNAL', 'command mods_list missing required key query', undefined],
    ['an unknown code becomes INTERNAL', { code: 'NOPE', message: 'odd' }, 'INTERNAL', 'odd', undefined],
  ])('rejections: %s', async (_label, raw, code, message, details) => {
    const commands = createCommands(fakeAdapter(() => Promise.reject(raw)));
    const err = await commands.mods_list({ query: {} }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(IpcError);
    expect(err).toMatchObject({ code, message, details });
  });

  it('a reply of the wrong shape is INTERNAL "unexpected data shape"', async () => {
    const commands = createCommands(fakeAdapter(() => Promise.resolve({ mode: 'fine' })));
    await expect(commands.library_health()).rejects.toMatchObject({ code: 'INTERNAL', message: expect.stringMatching(/^unexpected data shape: /) });
    const ok = createCommands(fakeAdapter(() => Promise.resolve({ mode: 'restored', backupAt: null, extra: 1 })));
    await expect(ok.library_health()).resolves.toMatchObject({ mode: 'restored', backupAt: null });
  });

  it('catalog_get answers without "contentType" when the service sent no usable one', async () => {
    const commands = createCommands(fakeAdapter(() => Promise.resolve({ status: 204, body: '' })));
    await expect(commands.catalog_get({ path: '/v1/stats' })).resolves.toEqual({ status: 204, body: '' });
    const typed = createCommands(fakeAdapter(() => Promise.resolve({ status: 200, body: '{}', contentType: 'application/json' })));
    await expect(typed.catalog_get({ path: '/v1/stats' })).resolves.toMatchObject({ contentType: 'application/json' });
  });

  it('name the shape of every reply and event: no record takes any value at all', () => {
    const open = [
      ...COMMAND_NAMES.flatMap((n) => anyValueAt(COMMAND_REPLIES[n] as z.ZodType).map((p) => `${n}: ${p}`)),
      ...Object.entries(eventSchemas).flatMap(([e, s]) => anyValueAt(s as z.ZodType).map((p) => `${e}: ${p}`)),
      ...anyValueAt(appErrorSchema).map((p) => `error: ${p}`),
    ];
    expect(open).toEqual([]);
  });

  it.each([
    ['a drift with its count', { code: 'DEPLOY_DRIFT', message: 'm', details: { count: 2 } }, true],
    ['a drift whose count is misnamed', { code: 'DEPLOY_DRIFT', message: 'm', details: { files: 2 } }, false],
    ['a refusal of the web service with its status', { code: 'NOT_FOUND', message: 'm', details: { status: 404, code: null } }, true],
    ['a cancelled operation', { code: 'INTERNAL', message: 'm', details: { cancelled: true } }, true],
    ['a build refused with its package issues', { code: 'VALIDATION', message: 'm', details: [{ severity: 'error', path: '/id', message: 'x' }] }, true],
    ['a package manifest refused with its problems', { code: 'ARCHIVE_INVALID', message: 'm', details: [{ severity: 'error', path: '/kind', message: 'x', code: 'enum' }] }, true],
    ['an error without details, or with null', { code: 'OFFLINE', message: 'm', details: null }, true],
    ['details on a code that has none', { code: 'GAME_RUNNING', message: 'm', details: { count: 1 } }, false],
    ['the details of another code', { code: 'CONFLICT', message: 'm', details: { cancelled: true } }, false],
  ])('error records: %s', (_label, value, ok) => {
    expect(exact(appErrorSchema).safeParse(value).success).toBe(ok);
  });

  it('every schema entry belongs to a listed command', () => {
    expect(Object.keys(COMMAND_REPLIES).sort()).toEqual([...EXPECTED].sort());
  });
});
