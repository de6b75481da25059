// The home view's and the wizard's decisions, kept free of React so they can
// be checked case by case.

import type { AcceleratorEntry, ExistingInstall, LauncherSettings, OfflineSource } from '../../bridge';

export type OfflineKind = OfflineSource['type'];

export type MainAction = 'install' | 'update' | 'play' | 'blocked';

export const kMainActionText: Record<MainAction, string> = {
  install: '⬇ 安装游戏',
  update: '↻ 更新游戏',
  play: '▶ 启动游戏',
  blocked: '请先在【设置】中配置代理与镜像',
};

export const kMainActionVariant = {
  install: 'primary',
  update: 'warn',
  play: 'success',
  blocked: 'secondary',
} as const satisfies Record<MainAction, string>;

/** "v0.36.8" for "0.36.8", "v0.36.8-live" or " V0.36.8-LIVE "; "—" for none or nothing left. */
export function versionLabel(version: string | null | undefined): string {
  if (version === null || version === undefined) return '—';
  let rest = version.trim();
  if (rest.startsWith('v') || rest.startsWith('V')) rest = rest.slice(1);
  if (rest.toLowerCase().endsWith('-live')) rest = rest.slice(0, -'-live'.length);
  return rest === '' ? '—' : `v${rest}`;
}

export function channelDisplayName(channel: string): string {
  return channel === 'live_game' ? 'Quillhaven Live' : channel;
}

/** Installed by the settings, or known to be by the last update check. */
export function isInstalledBy(settings: LauncherSettings | null, localVersion: string | null): boolean {
  if (localVersion !== null) return true;
  if (settings === null || settings.selected_channel === '') return false;
  return settings.channels[settings.selected_channel]?.installed === true;
}

/** The detected install the launch would use: one of the selected channel first. */
export function pickDetectedInstall(
  installs: readonly ExistingInstall[] | null,
  selectedChannel: string,
): ExistingInstall | null {
  const withGame = (installs ?? []).filter((i) => i.has_game);
  if (withGame.length === 0) return null;
  if (selectedChannel !== '') {
    const wanted = selectedChannel.toUpperCase();
    const same = withGame.find((i) => i.channel !== null && i.channel.toUpperCase() === wanted);
    if (same) return same;
  }
  return withGame[0] ?? null;
}

export interface MainActionInput {
  settings: LauncherSettings | null;
  isInstalled: boolean;
  hasUpdate: boolean | null;
  detectedInstall: ExistingInstall | null;
  detectedInstalls: readonly ExistingInstall[] | null;
}

export function mainAction({ settings, isInstalled, hasUpdate, detectedInstall, detectedInstalls }: MainActionInput): MainAction {
  if (settings === null) return 'blocked';
  if (isInstalled && hasUpdate === true) return 'update';
  if (detectedInstall !== null) return 'play';
  if (settings.mirror_domain === '' || settings.library_root === '') {
    return (detectedInstalls ?? []).length > 0 ? 'play' : 'blocked';
  }
  if (settings.selected_channel !== '') return isInstalled ? 'play' : 'install';
  return 'blocked';
}

/** Backslashes to forward slashes, trailing slashes dropped. */
export function toSlashPath(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

function trimSlashes(path: string): string {
  return path.replace(/[\\/]+$/, '');
}

/**
 * The library root of the detected installs: the part of a path before its
 * "QHV Library" folder, joined with backslashes; else the first path.
 */
export function detectedLibraryRoot(installs: readonly ExistingInstall[] | null): string | null {
  if (installs === null || installs.length === 0) return null;
  for (const install of installs) {
    const parts = install.path.replace(/\\/g, '/').split('/');
    const at = parts.findIndex((p) => p.toLowerCase() === 'qhv library');
    if (at > 0) return parts.slice(0, at).join('\\');
  }
  return trimSlashes(installs[0]?.path ?? '');
}

/** 30 GiB, "30GB" in the texts. */
export const kRequiredFreeBytes = 30 * 1_073_741_824;

export const kDefaultFolderName = 'Quillhaven';

export function candidateRoot(diskPath: string): string {
  return toSlashPath(`${trimSlashes(diskPath)}/${kDefaultFolderName}`);
}

export function freeSpaceLabel(bytes: number): string {
  return `${Math.round(bytes / 1_073_741_824)} GB`;
}

export interface ServerStats {
  servers: number;
  players: number;
  regions: number;
}

export function serverStats(list: readonly unknown[]): ServerStats {
  let players = 0;
  const regions = new Set<string>();
  for (const entry of list) {
    const record = (typeof entry === 'object' && entry !== null ? entry : {}) as Record<string, unknown>;
    const count = Number(record.player_count);
    if (Number.isFinite(count)) players += count;
    if (typeof record.region === 'string' && record.region !== '') regions.add(record.region);
  }
  return { servers: list.length, players, regions: regions.size };
}

export function acceleratorQuestion(list: readonly AcceleratorEntry[]): string {
  const names = list.map((a) => `${a.name}（${a.process_name}）`).join('、');
  return [
    `检测到正在运行的加速器：${names}`,
    '社区服走的是镜像直连，加速器会把游戏流量绕到错误的节点，导致丢包、卡顿、断线。',
    '建议先关闭加速器再启动游戏。是否仍要继续？',
  ].join('\n\n');
}
