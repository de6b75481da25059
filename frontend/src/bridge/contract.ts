// The one typed contract between the page and the back end: every command
// with its argument object (camelCase keys, as the back end reads them) and
// its reply, and every event the page listens to with its payload.

import type {
  AcceleratorEntry,
  AdoptResult,
  ApplyConfigRequest,
  ApplyConfigResult,
  ConfigApplyPreview,
  ConfigBackupRecord,
  ConfigComparison,
  ConfigGame,
  DashboardConfig,
  ExistingInstall,
  GameExited,
  GeneratedConfigContent,
  InstallLogLine,
  InstallPathCheck,
  InstallPathSuggestion,
  InstallProgress,
  LaunchArgIssue,
  LaunchOptionCatalog,
  LaunchOptionSelection,
  LauncherSettings,
  LauncherVersion,
  OfflineSource,
  PingResult,
  ProxyMode,
  ProxyTestResult,
  UpdateCheckResult,
  UpdateProgress,
} from './types';

type NoArgs = Record<string, never>;

export interface CommandMap {
  // application core
  load_settings: { args: NoArgs; result: LauncherSettings };
  save_settings: { args: { settings: LauncherSettings }; result: null };
  pause_install: { args: { jobId: string; paused: boolean }; result: boolean };
  cancel_install: { args: { jobId: string }; result: boolean };
  open_log_folder: { args: NoArgs; result: null };
  open_config_folder: { args: NoArgs; result: null };
  open_external_url: { args: { url: string }; result: null };
  get_launcher_version: { args: NoArgs; result: LauncherVersion };
  // game installation
  start_online_install: { args: { channel: string }; result: string };
  start_update: { args: { channel: string }; result: string };
  start_repair: { args: { channel: string }; result: string };
  check_update: { args: { channel: string }; result: UpdateCheckResult };
  get_channel_version: { args: { channel: string }; result: string };
  fetch_dashboard_config_cmd: { args: NoArgs; result: DashboardConfig };
  // package import
  start_offline_import: {
    args: { installRoot: string; source: OfflineSource; verifyAfter: boolean };
    result: string;
  };
  // detection and launch
  launch_game_cmd: {
    args: { channel: string; selection: LaunchOptionSelection; installDirOverride: string | null };
    result: number;
  };
  detect_existing_qhv: { args: NoArgs; result: ExistingInstall[] };
  auto_adopt_existing_install: { args: NoArgs; result: AdoptResult };
  suggest_install_path: { args: NoArgs; result: InstallPathSuggestion[] };
  validate_install_path: { args: { path: string }; result: InstallPathCheck };
  get_launch_option_catalog: { args: NoArgs; result: LaunchOptionCatalog };
  compose_launch_args_cmd: { args: { selection: LaunchOptionSelection }; result: string[] };
  validate_launch_args_cmd: { args: { selection: LaunchOptionSelection }; result: LaunchArgIssue[] };
  // game configuration sync
  scan_game_configs: { args: NoArgs; result: ConfigComparison };
  generate_game_config_content: {
    args: { sourceGame: ConfigGame; selectedKeys: string[] };
    result: GeneratedConfigContent;
  };
  preview_game_config_apply: {
    args: { content: string; selectedKeys: string[]; targetGames: ConfigGame[] };
    result: ConfigApplyPreview;
  };
  apply_game_config: { args: { request: ApplyConfigRequest }; result: ApplyConfigResult };
  list_game_config_backups: { args: { game?: ConfigGame }; result: ConfigBackupRecord[] };
  create_game_config_backup: { args: { game: ConfigGame; label: string }; result: ConfigBackupRecord };
  delete_game_config_backup: { args: { backupId: string }; result: null };
  restore_game_config_backup: { args: { backupId: string }; result: ConfigBackupRecord };
  restore_latest_game_config_backup: { args: { game: ConfigGame }; result: ConfigBackupRecord };
  // connectivity and self-update
  detect_accelerators_cmd: { args: NoArgs; result: AcceleratorEntry[] };
  ping_host: { args: { host: string; port: number; timeoutMs: number }; result: PingResult };
  test_proxy: { args: { overrideDomain: string | null }; result: ProxyTestResult };
  set_proxy_mode: { args: { mode: ProxyMode }; result: null };
  download_and_apply_update: { args: { url: string }; result: null };
  // the AppKey's protected store (one entry, "qv_app_key")
  get_app_key: { args: NoArgs; result: string | null };
  set_app_key: { args: { key: string }; result: null };
  delete_app_key: { args: NoArgs; result: null };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<C extends CommandName> = CommandMap[C]['args'];
export type CommandResult<C extends CommandName> = CommandMap[C]['result'];

export interface EventMap {
  'install://progress': InstallProgress;
  'install://log': InstallLogLine;
  'update://progress': UpdateProgress;
  'launch://exited': GameExited;
  'accelerator://changed': AcceleratorEntry[];
}

export type EventName = keyof EventMap;
