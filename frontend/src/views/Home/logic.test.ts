import { describe, expect, it } from 'vitest';

import { makeDefaultSettings } from '../../bridge/fake';
import type { ExistingInstall, LauncherSettings } from '../../bridge';
import {
  acceleratorQuestion,
  candidateRoot,
  detectedLibraryRoot,
  freeSpaceLabel,
  kRequiredFreeBytes,
  mainAction,
  pickDetectedInstall,
  serverStats,
  versionLabel,
} from './logic';
import type { MainActionInput } from './logic';

function install(path: string, hasGame: boolean, channel: string | null = 'LIVE'): ExistingInstall {
  return { source: 'library_scan', path, channel, version: null, has_game: hasGame };
}

function settings(fields: Partial<LauncherSettings> = {}): LauncherSettings {
  return { ...makeDefaultSettings(), library_root: 'D:/Q', selected_channel: 'LIVE', ...fields };
}

describe('versionLabel', () => {
  it.each([
    [null, '—'],
    ['', '—'],
    ['  ', '—'],
    ['v', '—'],
    ['-live', '—'],
    ['0.36.8', 'v0.36.8'],
    ['v0.36.8', 'v0.36.8'],
    [' V0.36.8-LIVE ', 'v0.36.8'],
    ['0.36.8-live', 'v0.36.8'],
    ['vv1', 'vv1'],
    ['1.0-beta', 'v1.0-beta'],
    ['1.0-live-live', 'v1.0-live'],
  ])('%j gives %s', (input, want) => {
    expect(versionLabel(input)).toBe(want);
  });
});

describe('mainAction', () => {
  const withGame = install('D:\\QHV Library\\LIVE', true);
  const noGame = install('D:\\QHV Library\\LIVE', false);
  const base: MainActionInput = {
    settings: settings(),
    isInstalled: false,
    hasUpdate: null,
    detectedInstall: null,
    detectedInstalls: [],
  };
  it.each<[string, Partial<MainActionInput>, string]>([
    ['settings not loaded', { settings: null, isInstalled: true, hasUpdate: true }, 'blocked'],
    ['installed with an update', { isInstalled: true, hasUpdate: true, detectedInstall: withGame }, 'update'],
    ['an update reported but not installed', { hasUpdate: true }, 'install'],
    ['a detected install with the game', { detectedInstall: withGame, detectedInstalls: [withGame] }, 'play'],
    ['no mirror, one detection without the game', { settings: settings({ mirror_domain: '' }), detectedInstalls: [noGame] }, 'play'],
    ['no library root, nothing detected', { settings: settings({ library_root: '' }) }, 'blocked'],
    ['no mirror, detection pending', { settings: settings({ mirror_domain: '' }), detectedInstalls: null }, 'blocked'],
    ['installed and current', { isInstalled: true, hasUpdate: false }, 'play'],
    ['installed, no verdict', { isInstalled: true }, 'play'],
    ['a channel, not installed', {}, 'install'],
    ['no channel', { settings: settings({ selected_channel: '' }) }, 'blocked'],
  ])('%s: %s', (_name, fields, want) => {
    expect(mainAction({ ...base, ...fields })).toBe(want);
  });
});

describe('pickDetectedInstall', () => {
  const a = install('C:\\A', true, 'PTS');
  const b = install('C:\\B', true, 'live');
  const c = install('C:\\C', false, 'LIVE');
  it.each<[string, ExistingInstall[] | null, string, ExistingInstall | null]>([
    ['none', null, 'LIVE', null],
    ['only installs without the game', [c], 'LIVE', null],
    ['the selected channel in any case', [a, b], 'LIVE', b],
    ['else the first with the game', [a, b], 'OTHER', a],
    ['no channel: the first with the game', [c, b, a], '', b],
  ])('%s', (_name, list, channel, want) => {
    expect(pickDetectedInstall(list, channel)).toBe(want);
  });
});

describe('detectedLibraryRoot', () => {
  it.each<[string, string[], string | null]>([
    ['no entries', [], null],
    ['the part before QHV Library, backslashed', ['D:\\QHV Library\\LIVE'], 'D:'],
    ['any letter case, deeper roots', ['E:/Games/qhv library/LIVE'], 'E:\\Games'],
    ['a later entry gives the root', ['C:\\Other\\Game', 'F:\\X\\QHV Library\\PTS'], 'F:\\X'],
    ['QHV Library as the first component does not count', ['QHV Library\\LIVE'], 'QHV Library\\LIVE'],
    ['without one: the first path without trailing slashes', ['C:\\Games\\Vorn\\\\/', 'D:\\QHV Library'], 'D:'],
    ['without any: the first path trimmed', ['C:\\Games\\Vorn\\/'], 'C:\\Games\\Vorn'],
  ])('%s', (_name, paths, want) => {
    expect(detectedLibraryRoot(paths.map((p) => install(p, false)))).toBe(want);
  });
});

describe('disk helpers', () => {
  it.each([
    ['D:/', 'D:/Quillhaven'],
    ['D:\\', 'D:/Quillhaven'],
    ['/mnt/data//', '/mnt/data/Quillhaven'],
  ])('candidate root of %s is %s', (disk, want) => {
    expect(candidateRoot(disk)).toBe(want);
  });
  it('labels round while the limit compares exact bytes', () => {
    const almost = Math.round(29.9 * 1_073_741_824);
    expect(freeSpaceLabel(almost)).toBe('30 GB');
    expect(almost < kRequiredFreeBytes).toBe(true);
    expect(freeSpaceLabel(120 * 1_073_741_824)).toBe('120 GB');
  });
});

describe('serverStats', () => {
  it('counts servers, sums players and counts distinct non-empty regions', () => {
    expect(
      serverStats([
        { player_count: 42, region: 'CN' },
        { player_count: 3, region: 'CN' },
        { player_count: 0, region: '' },
        { player_count: 'x', region: 'JP' },
        null,
      ]),
    ).toEqual({ servers: 5, players: 45, regions: 2 });
  });
});

describe('acceleratorQuestion', () => {
  it('lists each accelerator with its process, joined by 、, in three paragraphs', () => {
    const text = acceleratorQuestion([
      { name: '迅游', process_name: 'xunyou.exe', pid: 1 },
      { name: 'UU', process_name: 'uu.exe', pid: 2 },
    ]);
    expect(text.split('\n\n')).toEqual([
      '检测到正在运行的加速器：迅游（xunyou.exe）、UU（uu.exe）',
      '社区服走的是镜像直连，加速器会把游戏流量绕到错误的节点，导致丢包、卡顿、断线。',
      '建议先关闭加速器再启动游戏。是否仍要继续？',
    ]);
  });
});
