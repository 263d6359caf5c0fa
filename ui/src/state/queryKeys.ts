import type { CommandName } from '../ipc/commands';

/** The answers that describe the library: asked again after every "library://changed". */
export const LIBRARY_ANSWERS: readonly CommandName[] = [
  'mods_list',
  'mod_get',
  'library_status',
  'load_order_get',
  'conflicts_get',
  'profiles_list',
  'updates_check',
  'deploy_preview',
  'loaders_list',
  'launch_methods_list',
  'launch_setup_get',
  'revocations_list',
  'updates_auto_report',
];

/** A command's answer is cached under [command, args]. */
export const queryKey = (name: CommandName, args?: Record<string, unknown>) =>
  (args ? [name, args] : [name]) as readonly unknown[];
