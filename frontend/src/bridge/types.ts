// Records the back end sends and accepts. Field names are the back end's own
// (snake_case); the page reads them as they come and never renames them.

/** Any JSON value. Settings keys the page does not read travel as this. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

// ---- settings -------------------------------------------------------------

export type ProxyMode = { kind: 'system' } | { kind: 'custom'; url: string } | { kind: 'none' };

export type UpdateStrategy = 'verify' | 'patch';

export interface PerChannelState {
  installed: boolean;
  version: string | null;
  /** Sent back unchanged; the page does not read it. */
  key?: JsonValue;
  /** Sent back unchanged; the page does not read it. */
  installed_languages?: JsonValue;
  [key: string]: unknown;
}

/**
 * The whole settings object. The page keeps every key it received, also the
 * ones no view reads, and sends all of them back on every save.
 */
export interface LauncherSettings {
  selected_channel: string;
  channels: Record<string, PerChannelState>;
  library_root: string;
  mirror_domain: string;
  update_strategy: UpdateStrategy;
  launch_option_selection: JsonValue;
  proxy_mode: ProxyMode;
  concurrent_downloads: number;
  download_hd_textures: boolean;
  launch_via_ea_app: boolean;
  [key: string]: unknown;
}

// ---- install jobs ---------------------------------------------------------

export type JobPhaseName =
  | 'preparing'
  | 'fetching_manifest'
  | 'scanning'
  | 'downloading'
  | 'merging_parts'
  | 'verifying'
  | 'complete'
  | 'cancelled';

export type JobPhase = { phase: JobPhaseName } | { phase: 'failed'; reason: string };

export interface InstallProgress {
  job_id: string;
  phase: JobPhase;
  file_index: number;
  file_count: number;
  bytes_done: number;
  bytes_total: number;
  current_file: string;
  speed_bps: number;
  eta_seconds: number;
}

export type LogLevel = 'info' | 'warn' | 'error';

export interface InstallLogLine {
  job_id: string;
  ts_ms: number;
  level: LogLevel;
  message: string;
}

export interface OfflineSource {
  type: 'directory' | 'zip';
  path: string;
}

export interface UpdateCheckResult {
  has_update: boolean;
  local_version: string | null;
  remote_version: string;
}

export interface Announcement {
  title: string;
  content: string;
}

export interface RuleEntry {
  icon: string;
  text: string;
}

export interface DashboardConfig {
  offline_package_url: string;
  docs_url: string;
  game_version: string;
  launcher_version: string;
  launcher_update_url: string;
  force_update: boolean;
  announcement: Announcement;
  rules: RuleEntry[];
  [key: string]: unknown;
}

// ---- detection and launch -------------------------------------------------

export type InstallSource = 'shortcut' | 'registry' | 'library_scan';

export interface ExistingInstall {
  source: InstallSource;
  path: string;
  channel: string | null;
  version: string | null;
  has_game: boolean;
}

export interface AdoptResult {
  adopted: boolean;
  channel_dir: string | null;
  library_root: string | null;
}

export interface InstallPathSuggestion {
  path: string;
  free_bytes: number;
}

export interface InstallPathCheck {
  ok: boolean;
  normalized: string;
  errors: string[];
  warnings: string[];
}

export type OptionValue =
  | { type: 'bool'; value: boolean }
  | { type: 'int'; value: number }
  | { type: 'float'; value: number }
  | { type: 'int_pair'; value: [number, number] }
  | { type: 'enum'; value: string }
  | { type: 'string'; value: string };

export interface SelectionEntry {
  enabled: boolean;
  value?: OptionValue | null;
}

export interface LaunchOptionSelection {
  items: Record<string, SelectionEntry>;
}

export type OptionRisk = 'none' | 'caution' | 'danger';

export interface EnumArgsChoice {
  value: string;
  label_zh: string;
  args: string[];
}

export type OptionKind =
  | { type: 'toggle'; args: string[]; is_combo: boolean }
  | { type: 'int'; flag: string; min: number; max: number }
  | { type: 'float'; flag: string; min: number; max: number; step: number }
  | { type: 'int_pair'; x_flag: string; y_flag: string }
  | { type: 'enum'; flag: string; choices: [string, string][] }
  | { type: 'enum_args'; choices: EnumArgsChoice[] }
  | { type: 'fov_degrees'; flag: string; min: number; max: number; base: number }
  | { type: 'string'; flag: string; placeholder: string };

export interface LaunchOptionCategory {
  id: string;
  label_zh: string;
}

export interface LaunchOptionEntry {
  id: string;
  category: string;
  default_enabled: boolean;
  default_value: OptionValue | null;
  label_zh: string;
  description_zh: string;
  risk: OptionRisk;
  conflicts_with: string[];
  kind: OptionKind;
}

export interface LaunchOptionCatalog {
  categories: LaunchOptionCategory[];
  entries: LaunchOptionEntry[];
}

export type IssueSeverity = 'info' | 'caution' | 'danger';

export interface LaunchArgIssue {
  severity: IssueSeverity;
  message_zh: string;
  related_option_ids: string[];
}

export interface GameExited {
  pid: number;
  code: number | null;
  success: boolean;
}

// ---- game configuration sync ---------------------------------------------

export type ConfigGame = 'vorn' | 'qv';
export type ConfigSection = 'mouse_keyboard' | 'controller' | 'fov';
export type PreviewStatus = 'replace' | 'unchanged' | 'missing';

export interface ConfigFileFingerprint {
  path: string;
  sha256: string;
  size: number;
}

export interface GameConfigEntry {
  key: string;
  label: string;
  section: ConfigSection;
  present: boolean;
  value: string | null;
  values: string[];
  locations: string[];
  conflict: boolean;
}

export interface GameConfigSnapshot {
  game: ConfigGame;
  detected: boolean;
  root_path: string;
  files: ConfigFileFingerprint[];
  entries: GameConfigEntry[];
}

export interface ConfigComparison {
  vorn: GameConfigSnapshot;
  qv: GameConfigSnapshot;
}

export interface GeneratedConfigContent {
  source_game: ConfigGame;
  content: string;
  keys: string[];
  has_mouse: boolean;
  has_controller: boolean;
  has_fov: boolean;
}

export interface ApplyPreviewItem {
  key: string;
  label: string;
  section: ConfigSection;
  desired: string;
  current_values: string[];
  status: PreviewStatus;
}

export interface TargetApplyPreview {
  game: ConfigGame;
  files: ConfigFileFingerprint[];
  replace_count: number;
  unchanged_count: number;
  missing_count: number;
  conflict_count: number;
  items: ApplyPreviewItem[];
}

export interface ConfigApplyPreview {
  content_sha256: string;
  selected_keys: string[];
  targets: TargetApplyPreview[];
}

export interface ApplyConfigRequest {
  content: string;
  selected_keys: string[];
  target_games: ConfigGame[];
  expected_preview: ConfigApplyPreview;
  source_label: string;
}

export interface TargetApplyResult {
  game: ConfigGame;
  replaced: number;
  unchanged: number;
  missing: number;
  backup_id: string | null;
}

export interface ApplyConfigResult {
  targets: TargetApplyResult[];
}

export interface BackupFileRecord {
  relative_path: string;
  sha256: string;
  size: number;
}

export interface ConfigBackupRecord {
  id: string;
  game: ConfigGame;
  created_at_ms: number;
  label: string;
  operation_source: string;
  files: BackupFileRecord[];
  total_size: number;
}

// ---- connectivity and self-update ----------------------------------------

export interface AcceleratorEntry {
  name: string;
  process_name: string;
  pid: number;
}

export interface PingResult {
  ok: boolean;
  latency_ms: number | null;
  error: string | null;
}

export interface ProxyTestResult {
  ok: boolean;
  status: number | null;
  latency_ms: number;
  error: string | null;
}

export type UpdatePhase = 'downloading' | 'installing' | { failed: { reason: string } };

export interface UpdateProgress {
  bytes_done: number;
  bytes_total: number | null;
  phase: UpdatePhase;
}

export interface LauncherVersion {
  current: string;
}
