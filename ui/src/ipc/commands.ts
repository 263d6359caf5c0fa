import { z } from 'zod';
import type { Adapter } from './adapter';
import { IpcError, toIpcError } from './errors';
import * as s from './schemas';
import * as cat from '../catalog/records';

const nil = z.null();
const any = z.unknown();
const list = <T extends z.ZodType>(item: T) => z.array(item);
const jobOrWizard = z.union([s.jobStartedSchema, z.looseObject({ wizardId: z.string() })]);

/**
 * Every command the page calls, in the application's own order, with the schema its reply must
 * pass. Records this foundation does not read yet pass as any JSON value; their pages tighten them.
 */
export const COMMAND_REPLIES = {
  app_info: s.appInfoSchema,
  deeplink_pending: list(s.deepLinkSchema),
  catalog_get: z.looseObject({ status: z.number(), contentType: z.string(), body: z.string() }),
  auth_state: s.authStateSchema,
  auth_sign_in: s.authStateSchema,
  auth_cancel_sign_in: s.authStateSchema,
  auth_sign_out: s.authStateSchema,
  auth_complete_profile: s.authStateSchema,
  account_become_creator: s.authStateSchema,
  games_detect: list(any),
  games_add: s.gameInstallSchema,
  games_list: list(s.gameInstallSchema),
  games_set_active: s.gameInstallSchema,
  games_remove: nil,
  games_set_deploy_method: s.gameInstallSchema,
  games_staging_check: any,
  games_staging_move: s.jobStartedSchema,
  launch_methods_list: list(any),
  launch_setup_get: any,
  larp_config_get: any,
  larp_game_directory_sync: any,
  larp_folder_open: nil,
  larp_config_save: any,
  launch_setup_set: any,
  mods_list: s.modsListResponseSchema,
  mod_get: s.libraryModSchema,
  mods_set_enabled: nil,
  mods_uninstall: nil,
  mod_pin: nil,
  mod_set_options: nil,
  mod_open_folder: nil,
  mod_compat_report: z.looseObject({ works: z.number(), broken: z.number() }),
  library_status: z.record(z.string(), s.libraryStatusSchema),
  social_rate: nil,
  social_follow: nil,
  social_comment: cat.postedCommentSchema,
  social_comment_pin: nil,
  social_comment_edit: cat.editedCommentSchema,
  social_comment_delete: nil,
  social_report: nil,
  collection_install_plan: s.installPlanSchema,
  collection_install: s.jobStartedSchema,
  collections_publish: cat.publishedCollectionSchema,
  collections_mine: list(cat.myCollectionSchema),
  collection_get: any,
  collections_create: z.looseObject({ id: z.string() }),
  collections_update: nil,
  collections_add_items: z.looseObject({ added: z.number() }),
  collections_delete: nil,
  install_plan: s.installPlanSchema,
  install_execute: s.jobStartedSchema,
  install_file: jobOrWizard,
  wizard_commit: s.jobStartedSchema,
  load_order_get: s.loadOrderSchema,
  load_order_move: s.loadOrderSchema,
  load_order_auto_sort: s.loadOrderSchema,
  load_order_set_locked: s.loadOrderSchema,
  conflicts_get: list(s.fileConflictSchema),
  deploy_preview: s.deployPreviewSchema,
  deploy_run: s.jobStartedSchema,
  play: s.gameStateSchema,
  restore_vanilla: s.jobStartedSchema,
  profiles_list: list(s.profileSchema),
  profiles_create: s.profileSchema,
  profiles_rename: s.profileSchema,
  profiles_delete: nil,
  profiles_switch: s.profileSchema,
  profiles_export: z.union([z.looseObject({ code: z.string() }), z.string()]),
  profiles_import: s.profileSchema,
  profile_missing_plan: s.installPlanSchema,
  profile_missing_install: s.jobStartedSchema,
  updates_check: list(s.modUpdateSchema),
  updates_apply: s.jobStartedSchema,
  mod_rollback: nil,
  app_update_check: any,
  app_update_install: any,
  app_update_status: s.appUpdateStatusSchema,
  revocations_list: list(s.revokedModSchema),
  revocations_dismiss: nil,
  updates_auto_report: s.autoUpdateReportSchema.nullable(),
  downloads_list: list(s.downloadItemSchema),
  download_pause: nil,
  download_resume: nil,
  download_cancel: nil,
  settings_get: s.settingsSchema,
  settings_set: s.settingsSchema,
  diagnostics_export: any,
  diagnostics_share: any,
  ui_crash_report: z.boolean(),
  data_dir_move: s.jobStartedSchema,
  caches_clear: z.looseObject({ freedBytes: z.number() }),
  logs_open: nil,
  library_health: s.libraryHealthSchema,
  library_reset: nil,
  deploy_verify: z.looseObject({ ok: z.boolean(), changed: list(any) }),
  mods_enable_check: z.looseObject({ conflicts: list(any) }),
  mod_set_update_policy: nil,
  loaders_list: list(s.loaderStatusSchema),
  loader_install: s.installPlanSchema,
  pick_save_file: z.string().nullable(),
  profiles_export_file: any,
  profiles_import_file: s.profileSchema,
  studio_projects_list: list(s.studioProjectSummarySchema),
  studio_folder_scan: list(s.folderEntrySchema),
  studio_validate: list(s.packageIssueSchema),
  studio_build_package: s.packageBuildSchema,
  studio_test_install: s.jobStartedSchema,
  studio_publish: s.uploadStateSchema,
  studio_upload_pause: nil,
  studio_upload_resume: nil,
  studio_upload_cancel: nil,
  studio_version_status: s.versionStatusSchema,
  studio_project_get: s.studioProjectSchema,
  studio_project_create: s.studioProjectSchema,
  studio_project_update: s.studioProjectSchema,
  studio_media_add: s.studioMediaSchema,
  studio_media_read: z.string(),
  studio_media_remove: nil,
  studio_media_arrange: list(s.studioMediaSchema),
  studio_version_yank: nil,
  studio_analytics: s.studioAnalyticsSchema,
  studio_project_delete: nil,
  studio_project_transfer: nil,
  studio_package_inspect: s.packageBuildSchema,
  studio_version_update: s.studioVersionSchema,
  studio_version_file_remove: nil,
  studio_members_list: list(s.studioMemberSchema),
  studio_member_invite: s.studioMemberSchema,
  studio_member_update: s.studioMemberSchema,
  studio_member_remove: nil,
  notifications_list: s.notificationPageSchema,
  notifications_mark_read: s.notificationsMarkedSchema,
  notifications_toast: any,
  tray_set_labels: nil,
  window_minimize: nil,
  window_toggle_maximize: nil,
  window_close: nil,
  open_external: nil,
  pick_folder: z.string().nullable(),
  pick_file: z.string().nullable(),
} as const;

export type CommandName = keyof typeof COMMAND_REPLIES;
export type Reply<K extends CommandName> = z.infer<(typeof COMMAND_REPLIES)[K]>;
export type Args = Record<string, unknown>;

export const COMMAND_NAMES = Object.keys(COMMAND_REPLIES) as CommandName[];

/** Checks a reply or payload against its record; a mismatch is INTERNAL "unexpected data shape: {}". */
export function parseShape<T>(schema: z.ZodType<T>, value: unknown): T {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  const issue = result.error.issues[0];
  const where = issue && issue.path.length ? `${issue.path.join('.')}: ` : '';
  throw new IpcError('INTERNAL', `unexpected data shape: ${where}${issue?.message ?? 'invalid'}`);
}

export type Commands = { [K in CommandName]: (args?: Args) => Promise<Reply<K>> };

/** One typed wrapper per command over an adapter. */
export function createCommands(adapter: Adapter): Commands {
  const out = {} as Record<string, (args?: Args) => Promise<unknown>>;
  for (const name of COMMAND_NAMES) {
    const schema = COMMAND_REPLIES[name] as z.ZodType;
    out[name] = async (args?: Args) => {
      let reply: unknown;
      try {
        reply = await adapter.invoke(name, args ?? {});
      } catch (raw) {
        throw toIpcError(raw);
      }
      return parseShape(schema, reply);
    };
  }
  return out as Commands;
}
