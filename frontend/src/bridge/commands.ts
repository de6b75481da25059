// One thin wrapper per back-end command, grouped by area. Each builds the
// argument object the back end reads and passes the reply or the
// `InvokeError` on unchanged.

import { invokeCommand } from './invoke';
import type {
  ApplyConfigRequest,
  ConfigGame,
  LaunchOptionSelection,
  LauncherSettings,
  OfflineSource,
  ProxyMode,
} from './types';

// ---- application core -----------------------------------------------------
export const loadSettings = () => invokeCommand('load_settings', {});
export const saveSettings = (settings: LauncherSettings) => invokeCommand('save_settings', { settings });
export const pauseInstall = (jobId: string, paused: boolean) => invokeCommand('pause_install', { jobId, paused });
export const cancelInstall = (jobId: string) => invokeCommand('cancel_install', { jobId });
export const openLogFolder = () => invokeCommand('open_log_folder', {});
export const openConfigFolder = () => invokeCommand('open_config_folder', {});
export const openExternalUrl = (url: string) => invokeCommand('open_external_url', { url });
export const getLauncherVersion = () => invokeCommand('get_launcher_version', {});

// ---- game installation ----------------------------------------------------
export const startOnlineInstall = (channel: string) => invokeCommand('start_online_install', { channel });
export const startUpdate = (channel: string) => invokeCommand('start_update', { channel });
export const startRepair = (channel: string) => invokeCommand('start_repair', { channel });
export const checkUpdate = (channel: string) => invokeCommand('check_update', { channel });
export const getChannelVersion = (channel: string) => invokeCommand('get_channel_version', { channel });
// Never sends a url: the back end fetches the configured dashboard address.
export const fetchDashboardConfig = () => invokeCommand('fetch_dashboard_config_cmd', {});

// ---- package import -------------------------------------------------------
export const startOfflineImport = (installRoot: string, source: OfflineSource, verifyAfter = false) =>
  invokeCommand('start_offline_import', { installRoot, source, verifyAfter });

// ---- detection and launch -------------------------------------------------
export const launchGame = (channel: string, selection: LaunchOptionSelection, installDirOverride?: string | null) =>
  invokeCommand('launch_game_cmd', { channel, selection, installDirOverride: installDirOverride ?? null });
export const detectExistingQhv = () => invokeCommand('detect_existing_qhv', {});
export const autoAdoptExistingInstall = () => invokeCommand('auto_adopt_existing_install', {});
export const suggestInstallPath = () => invokeCommand('suggest_install_path', {});
export const validateInstallPath = (path: string) => invokeCommand('validate_install_path', { path });
export const getLaunchOptionCatalog = () => invokeCommand('get_launch_option_catalog', {});
export const composeLaunchArgs = (selection: LaunchOptionSelection) =>
  invokeCommand('compose_launch_args_cmd', { selection });
export const validateLaunchArgs = (selection: LaunchOptionSelection) =>
  invokeCommand('validate_launch_args_cmd', { selection });

// ---- game configuration sync ---------------------------------------------
export const scanGameConfigs = () => invokeCommand('scan_game_configs', {});
export const generateGameConfigContent = (sourceGame: ConfigGame, selectedKeys: string[]) =>
  invokeCommand('generate_game_config_content', { sourceGame, selectedKeys });
export const previewGameConfigApply = (content: string, selectedKeys: string[], targetGames: ConfigGame[]) =>
  invokeCommand('preview_game_config_apply', { content, selectedKeys, targetGames });
export const applyGameConfig = (request: ApplyConfigRequest) => invokeCommand('apply_game_config', { request });
// Without a game the key is left out and the back end lists both games.
export const listGameConfigBackups = (game?: ConfigGame) =>
  invokeCommand('list_game_config_backups', game === undefined ? {} : { game });
export const createGameConfigBackup = (game: ConfigGame, label = '手动备份') =>
  invokeCommand('create_game_config_backup', { game, label });
export const deleteGameConfigBackup = (backupId: string) => invokeCommand('delete_game_config_backup', { backupId });
export const restoreGameConfigBackup = (backupId: string) => invokeCommand('restore_game_config_backup', { backupId });
export const restoreLatestGameConfigBackup = (game: ConfigGame) =>
  invokeCommand('restore_latest_game_config_backup', { game });

// ---- connectivity and self-update ----------------------------------------
export const detectAccelerators = () => invokeCommand('detect_accelerators_cmd', {});
export const pingHost = (host: string, port: number, timeoutMs = 2000) =>
  invokeCommand('ping_host', { host, port, timeoutMs });
export const testProxy = (domain?: string | null) => invokeCommand('test_proxy', { overrideDomain: domain ?? null });
export const setProxyMode = (mode: ProxyMode) => invokeCommand('set_proxy_mode', { mode });
export const downloadAndApplyUpdate = (url: string) => invokeCommand('download_and_apply_update', { url });

// ---- the AppKey's protected store ----------------------------------------
export const getAppKey = () => invokeCommand('get_app_key', {});
export const setAppKey = (key: string) => invokeCommand('set_app_key', { key });
export const deleteAppKey = () => invokeCommand('delete_app_key', {});
