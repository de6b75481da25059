import { describe, expect, it } from 'vitest';

import * as commands from './commands';
import type { CommandName } from './contract';
import { FakeBridge } from './fake';
import { InvokeError, invokeCommand, toInvokeError } from './invoke';
import { setTransport } from './transport';
import type { LaunchOptionSelection, LauncherSettings } from './types';

describe('toInvokeError', () => {
  const rejectionCases: [string, unknown, string, string][] = [
    ['a back-end error keeps its kind and message', { kind: 'cancelled', message: '已取消' }, 'cancelled', '已取消'],
    ['a bare text is kind other', 'Command nope not found', 'other', 'Command nope not found'],
    ['an object without kind is other', { message: 'x' }, 'other', '[object Object]'],
    ['an object without message is other', { kind: 'io' }, 'other', '[object Object]'],
    ['an Error keeps its message', new Error('boom'), 'other', 'boom'],
    ['null becomes its text form', null, 'other', 'null'],
    ['a number becomes its text form', 42, 'other', '42'],
  ];

  it.each(rejectionCases)('%s', (_name, reason, kind, message) => {
    const err = toInvokeError(reason);
    expect(err).toBeInstanceOf(InvokeError);
    expect(err).toBeInstanceOf(Error);
    expect(err.kind).toBe(kind);
    expect(err.message).toBe(message);
  });
});

describe('invokeCommand', () => {
  it('sends an empty argument object when none is given and returns the reply unchanged', async () => {
    const fake = new FakeBridge().answer('get_launcher_version', { value: { current: '0.36.8' } });
    setTransport(fake);
    await expect(invokeCommand('get_launcher_version')).resolves.toEqual({ current: '0.36.8' });
    expect(fake.calls).toEqual([{ cmd: 'get_launcher_version', args: {} }]);
  });

  it('rejects with an InvokeError for back-end and bridge failures', async () => {
    const fake = new FakeBridge().answer('start_update', {
      error: { kind: 'settings', message: '设置错误: 尚未配置安装根目录' },
    });
    setTransport(fake);
    await expect(commands.startUpdate('LIVE')).rejects.toMatchObject({
      name: 'InvokeError',
      kind: 'settings',
      message: '设置错误: 尚未配置安装根目录',
    });
    // A command the back end does not have is refused by the bridge with a text.
    await expect(commands.getChannelVersion('LIVE')).rejects.toMatchObject({
      kind: 'other',
      message: 'Command get_channel_version not found',
    });
  });
});

describe('command wrappers', () => {
  const settings = { selected_channel: 'LIVE' } as unknown as LauncherSettings;
  const selection: LaunchOptionSelection = { items: {} };
  const request = {
    content: 'a "1"',
    selected_keys: ['a'],
    target_games: ['qv' as const],
    expected_preview: { content_sha256: 'x', selected_keys: ['a'], targets: [] },
    source_label: 'Vorn',
  };

  // Every wrapper with the command it calls and the exact argument object.
  const table: [string, () => Promise<unknown>, CommandName, Record<string, unknown>][] = [
    ['loadSettings', () => commands.loadSettings(), 'load_settings', {}],
    ['saveSettings', () => commands.saveSettings(settings), 'save_settings', { settings }],
    ['pauseInstall', () => commands.pauseInstall('j1', true), 'pause_install', { jobId: 'j1', paused: true }],
    ['cancelInstall', () => commands.cancelInstall('j1'), 'cancel_install', { jobId: 'j1' }],
    ['openLogFolder', () => commands.openLogFolder(), 'open_log_folder', {}],
    ['openConfigFolder', () => commands.openConfigFolder(), 'open_config_folder', {}],
    ['openExternalUrl', () => commands.openExternalUrl('https://x.example'), 'open_external_url', { url: 'https://x.example' }],
    ['getLauncherVersion', () => commands.getLauncherVersion(), 'get_launcher_version', {}],
    ['startOnlineInstall', () => commands.startOnlineInstall('LIVE'), 'start_online_install', { channel: 'LIVE' }],
    ['startUpdate', () => commands.startUpdate('LIVE'), 'start_update', { channel: 'LIVE' }],
    ['startRepair', () => commands.startRepair('LIVE'), 'start_repair', { channel: 'LIVE' }],
    ['checkUpdate', () => commands.checkUpdate('LIVE'), 'check_update', { channel: 'LIVE' }],
    ['getChannelVersion', () => commands.getChannelVersion('LIVE'), 'get_channel_version', { channel: 'LIVE' }],
    ['fetchDashboardConfig', () => commands.fetchDashboardConfig(), 'fetch_dashboard_config_cmd', {}],
    [
      'startOfflineImport without the verify flag',
      () => commands.startOfflineImport('D:/Games', { type: 'zip', path: 'D:/a.zip' }),
      'start_offline_import',
      { installRoot: 'D:/Games', source: { type: 'zip', path: 'D:/a.zip' }, verifyAfter: false },
    ],
    [
      'launchGame without an override',
      () => commands.launchGame('LIVE', selection),
      'launch_game_cmd',
      { channel: 'LIVE', selection, installDirOverride: null },
    ],
    [
      'launchGame with an override',
      () => commands.launchGame('LIVE', selection, 'D:/QHV Library/LIVE'),
      'launch_game_cmd',
      { channel: 'LIVE', selection, installDirOverride: 'D:/QHV Library/LIVE' },
    ],
    ['detectExistingQhv', () => commands.detectExistingQhv(), 'detect_existing_qhv', {}],
    ['autoAdoptExistingInstall', () => commands.autoAdoptExistingInstall(), 'auto_adopt_existing_install', {}],
    ['suggestInstallPath', () => commands.suggestInstallPath(), 'suggest_install_path', {}],
    ['validateInstallPath', () => commands.validateInstallPath('D:/G'), 'validate_install_path', { path: 'D:/G' }],
    ['getLaunchOptionCatalog', () => commands.getLaunchOptionCatalog(), 'get_launch_option_catalog', {}],
    ['composeLaunchArgs', () => commands.composeLaunchArgs(selection), 'compose_launch_args_cmd', { selection }],
    ['validateLaunchArgs', () => commands.validateLaunchArgs(selection), 'validate_launch_args_cmd', { selection }],
    ['scanGameConfigs', () => commands.scanGameConfigs(), 'scan_game_configs', {}],
    [
      'generateGameConfigContent',
      () => commands.generateGameConfigContent('vorn', ['a']),
      'generate_game_config_content',
      { sourceGame: 'vorn', selectedKeys: ['a'] },
    ],
    [
      'previewGameConfigApply',
      () => commands.previewGameConfigApply('a "1"', ['a'], ['qv']),
      'preview_game_config_apply',
      { content: 'a "1"', selectedKeys: ['a'], targetGames: ['qv'] },
    ],
    ['applyGameConfig', () => commands.applyGameConfig(request), 'apply_game_config', { request }],
    ['listGameConfigBackups without a game', () => commands.listGameConfigBackups(), 'list_game_config_backups', {}],
    ['listGameConfigBackups for one game', () => commands.listGameConfigBackups('qv'), 'list_game_config_backups', { game: 'qv' }],
    [
      'createGameConfigBackup with the default label',
      () => commands.createGameConfigBackup('vorn'),
      'create_game_config_backup',
      { game: 'vorn', label: '手动备份' },
    ],
    ['deleteGameConfigBackup', () => commands.deleteGameConfigBackup('b1'), 'delete_game_config_backup', { backupId: 'b1' }],
    ['restoreGameConfigBackup', () => commands.restoreGameConfigBackup('b1'), 'restore_game_config_backup', { backupId: 'b1' }],
    [
      'restoreLatestGameConfigBackup',
      () => commands.restoreLatestGameConfigBackup('qv'),
      'restore_latest_game_config_backup',
      { game: 'qv' },
    ],
    ['detectAccelerators', () => commands.detectAccelerators(), 'detect_accelerators_cmd', {}],
    [
      'pingHost with the default timeout',
      () => commands.pingHost('10.0.0.1', 7777),
      'ping_host',
      { host: '10.0.0.1', port: 7777, timeoutMs: 2000 },
    ],
    ['testProxy without a domain', () => commands.testProxy(), 'test_proxy', { overrideDomain: null }],
    ['testProxy with a domain', () => commands.testProxy('m.example'), 'test_proxy', { overrideDomain: 'm.example' }],
    ['setProxyMode', () => commands.setProxyMode({ kind: 'system' }), 'set_proxy_mode', { mode: { kind: 'system' } }],
    ['downloadAndApplyUpdate', () => commands.downloadAndApplyUpdate('https://u/x.exe'), 'download_and_apply_update', { url: 'https://u/x.exe' }],
    ['getAppKey', () => commands.getAppKey(), 'get_app_key', {}],
    ['setAppKey', () => commands.setAppKey('k-1'), 'set_app_key', { key: 'k-1' }],
    ['deleteAppKey', () => commands.deleteAppKey(), 'delete_app_key', {}],
  ];

  it.each(table)('%s', async (_name, call, cmd, args) => {
    const fake = new FakeBridge().setDefault(cmd, { value: null });
    setTransport(fake);
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it('covers every command of the contract', () => {
    const covered = new Set(table.map(([, , cmd]) => cmd));
    // 37 commands of the back end and the three of the AppKey store.
    expect(covered.size).toBe(40);
    expect(Object.keys(commands)).toHaveLength(40);
  });
});
