import { z } from 'zod';
import type { Adapter } from './adapter';
import { parseShape, toIpcError, type ErrorCode } from './errors';
import * as s from './schemas';
import * as cat from '../catalog/records';
import * as lib from '../library/records';
import * as launch from '../setup/launchRecords';

export { parseShape };

const nil = z.null();
const list = <T extends z.ZodType>(item: T) => z.array(item);
const jobOrWizard = z.union([s.jobStartedSchema, lib.wizardSessionSchema]);

/**
 * Every command the page calls, in the application's own order, with the record its reply must
 * pass: the whole record the page reads, never "any JSON value".
 */
export const COMMAND_REPLIES = {
  app_info: s.appInfoSchema,
  deeplink_pending: list(s.deepLinkSchema),
  catalog_get: s.catalogAnswerSchema,
  auth_state: s.authStateSchema,
  auth_sign_in: s.authStateSchema,
  auth_cancel_sign_in: s.authStateSchema,
  auth_sign_out: s.authStateSchema,
  auth_complete_profile: s.authStateSchema,
  account_become_creator: s.authStateSchema,
  games_detect: list(s.detectedInstallSchema),
  games_add: s.gameInstallSchema,
  games_list: list(s.gameInstallSchema),
  games_set_active: s.gameInstallSchema,
  games_remove: nil,
  games_set_deploy_method: s.gameInstallSchema,
  games_staging_check: s.stagingCheckSchema,
  games_staging_move: s.jobStartedSchema,
  launch_methods_list: list(launch.launchMethodSchema),
  launch_setup_get: launch.launchSetupSchema,
  larp_config_get: launch.larpConfigViewSchema,
  larp_game_directory_sync: launch.larpConfigViewSchema,
  larp_folder_open: nil,
  larp_config_save: launch.larpConfigViewSchema,
  launch_setup_set: launch.launchSetupSchema,
  mods_list: s.modsListResponseSchema,
  mod_get: lib.modDetailSchema,
  mods_set_enabled: nil,
  mods_uninstall: nil,
  mod_pin: nil,
  mod_set_options: nil,
  mod_open_folder: nil,
  mod_compat_report: s.compatReportSchema,
  library_status: z.record(z.string(), s.libraryStatusSchema),
  social_rate: nil,
  social_follow: nil,
  social_comment: cat.postedCommentSchema,
  social_comment_pin: nil,
  social_comment_edit: cat.editedCommentSchema,
  social_comment_delete: nil,
  social_report: nil,
  collection_install_plan: lib.fullInstallPlanSchema,
  collection_install: s.jobStartedSchema,
  collections_publish: cat.publishedCollectionSchema,
  collections_mine: list(cat.myCollectionSchema),
  collection_get: cat.collectionSchema,
  collections_create: s.createdCollectionSchema,
  collections_update: nil,
  collections_add_items: s.addedItemsSchema,
  collections_delete: nil,
  install_plan: lib.fullInstallPlanSchema,
  install_execute: s.jobStartedSchema,
  install_file: jobOrWizard,
  wizard_commit: s.jobStartedSchema,
  load_order_get: s.loadOrderSchema,
  load_order_move: s.loadOrderSchema,
  load_order_auto_sort: s.loadOrderSchema,
  load_order_set_locked: s.loadOrderSchema,
  conflicts_get: list(s.fileConflictSchema),
  deploy_preview: lib.deployPreviewFullSchema,
  deploy_run: s.jobStartedSchema,
  play: s.gameStateSchema,
  restore_vanilla: s.jobStartedSchema,
  profiles_list: list(s.profileSchema),
  profiles_create: s.profileSchema,
  profiles_rename: s.profileSchema,
  profiles_delete: nil,
  profiles_switch: s.profileSchema,
  profiles_export: s.shareCodeSchema,
  profiles_import: lib.importedProfileSchema,
  profile_missing_plan: lib.fullInstallPlanSchema,
  profile_missing_install: s.jobStartedSchema,
  updates_check: list(s.modUpdateSchema),
  updates_apply: s.jobStartedSchema,
  mod_rollback: nil,
  app_update_check: lib.appUpdateInfoSchema.nullable(),
  app_update_install: nil,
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
  diagnostics_export: s.exportedFileSchema,
  diagnostics_share: z.string(),
  ui_crash_report: z.boolean(),
  data_dir_move: s.jobStartedSchema,
  caches_clear: s.cachesClearedSchema,
  logs_open: nil,
  library_health: s.libraryHealthSchema,
  library_reset: nil,
  deploy_verify: s.deployVerifySchema,
  mods_enable_check: lib.enableCheckSchema,
  mod_set_update_policy: nil,
  loaders_list: list(s.loaderStatusSchema),
  loader_install: lib.fullInstallPlanSchema,
  pick_save_file: z.string().nullable(),
  profiles_export_file: nil,
  profiles_import_file: lib.importedProfileSchema,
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
  notifications_toast: z.boolean(),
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


export type Commands = { [K in CommandName]: (args?: Args) => Promise<Reply<K>> };

/** Told how each call ended: with its error's code, or null when it answered. */
export type CallObserver = (name: CommandName, failed: ErrorCode | null) => void;

/** One typed wrapper per command over an adapter. */
export function createCommands(adapter: Adapter, observe?: CallObserver): Commands {
  const out = {} as Record<string, (args?: Args) => Promise<unknown>>;
  for (const name of COMMAND_NAMES) {
    const schema = COMMAND_REPLIES[name] as z.ZodType;
    out[name] = async (args?: Args) => {
      let reply: unknown;
      try {
        reply = await adapter.invoke(name, args ?? {});
      } catch (raw) {
        const error = toIpcError(raw);
        observe?.(name, error.code);
        throw error;
      }
      observe?.(name, null);
      return parseShape(schema, reply);
    };
  }
  return out as Commands;
}
