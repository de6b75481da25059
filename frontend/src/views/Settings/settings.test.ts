import { describe, expect, it } from 'vitest';

import { makeDefaultSettings } from '../../bridge/fake';
import type { ExistingInstall } from '../../bridge';
import {
  detectedLocations,
  formChanges,
  formFromSettings,
  installDirPreview,
  libraryRootFromInstallPath,
  locationChoice,
  savedKeys,
} from './settings';

describe('libraryRootFromInstallPath', () => {
  it.each([
    ['D:\\Games\\QHV Library\\LIVE', 'D:/Games'],
    ['D:\\QHV Library\\LIVE', 'D:/'],
    ['d:/qhv library/LIVE', 'd:/'],
    ['/home/p/QHV Library/LIVE/game', '/home/p'],
    ['E:\\A\\qhv LIBRARY\\B\\QHV Library\\LIVE', 'E:/A/qhv LIBRARY/B'],
    ['QHV Library\\LIVE', 'QHV Library/LIVE'],
    ['C:\\Games\\Vorn', 'C:/Games/Vorn'],
    ['', ''],
  ])('%j gives %j', (path, root) => {
    expect(libraryRootFromInstallPath(path)).toBe(root);
  });
});

describe('installDirPreview', () => {
  it.each([
    ['', '<未选择>/QHV Library/<频道>/'],
    ['D:/Games', 'D:/Games/QHV Library/<频道>/'],
    ['D:\\\\Games\\\\', 'D:/Games/QHV Library/<频道>/'],
    ['D:/', 'D:/QHV Library/<频道>/'],
    ['//srv//share/', '/srv/share/QHV Library/<频道>/'],
  ])('%j gives %j', (root, preview) => {
    expect(installDirPreview(root)).toBe(preview);
  });
});

const install = (path: string, channel: string | null): ExistingInstall => ({
  source: 'registry',
  path,
  channel,
  version: null,
  has_game: true,
});

describe('detected locations and the choice', () => {
  const locations = detectedLocations([
    install('D:\\Games\\QHV Library\\LIVE', 'LIVE'),
    install('d:/games/QHV Library/PTR', 'PTR'),
    install('E:\\QHV Library\\LIVE', null),
  ]);

  it('keeps the first of the roots equal but for case, in reply order', () => {
    expect(locations).toEqual([
      { libraryRoot: 'D:/Games', channel: 'LIVE' },
      { libraryRoot: 'E:/', channel: '' },
    ]);
  });

  it.each([
    ['D:\\games', 'D:/Games'],
    ['e:/', 'E:/'],
    ['F:/Other', '__custom__'],
    ['', '__custom__'],
  ])('root %j chooses %j', (root, choice) => {
    expect(locationChoice(locations, root)).toBe(choice);
  });
});

describe('the form against the stored settings', () => {
  const stored = { ...makeDefaultSettings(), library_root: 'D:\\Games', proxy_mode: { kind: 'custom' as const, url: 'http://p:1' } };

  it('takes over the root with forward slashes, which then differs from the stored text', () => {
    const form = formFromSettings(stored);
    expect(form.libraryRoot).toBe('D:/Games');
    expect(form.proxyUrl).toBe('http://p:1');
    expect(formChanges(form, stored)).toEqual({ any: true, proxy: false });
  });

  it.each([
    ['surrounding spaces of the mirror', { mirror: `  ${stored.mirror_domain} ` }, { any: false, proxy: false }],
    ['surrounding spaces of the proxy URL', { proxyUrl: ' http://p:1 ' }, { any: false, proxy: false }],
    ['a new proxy URL', { proxyUrl: 'http://q:2' }, { any: true, proxy: true }],
    ['another proxy kind', { proxyKind: 'none' as const }, { any: true, proxy: true }],
    ['the downloads', { concurrentDownloads: 8 }, { any: true, proxy: false }],
  ])('%s', (_name, patch, changes) => {
    const form = { ...formFromSettings(stored), libraryRoot: stored.library_root, ...patch };
    expect(formChanges(form, stored)).toEqual(changes);
  });

  it('saves exactly the seven keys, trimmed where the form trims', () => {
    const form = { ...formFromSettings(stored), mirror: ' m.example ', proxyUrl: ' http://q:2 ' };
    expect(savedKeys(form)).toEqual({
      proxy_mode: { kind: 'custom', url: 'http://q:2' },
      mirror_domain: 'm.example',
      library_root: 'D:/Games',
      concurrent_downloads: 4,
      update_strategy: 'patch',
      download_hd_textures: false,
      launch_via_ea_app: true,
    });
  });
});
