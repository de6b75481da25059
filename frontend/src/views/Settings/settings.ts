import type { ExistingInstall, LauncherSettings, ProxyMode, UpdateStrategy } from '../../bridge';

export type ProxyKind = ProxyMode['kind'];

/** The values of the form that are saved. */
export interface SettingsForm {
  proxyKind: ProxyKind;
  proxyUrl: string;
  mirror: string;
  updateStrategy: UpdateStrategy;
  hdTextures: boolean;
  eaAppAtStart: boolean;
  libraryRoot: string;
  concurrentDownloads: number;
}

export interface DetectedLocation {
  libraryRoot: string;
  channel: string;
}

export const kCustomLocation = '__custom__';

const slashes = (text: string) => text.replace(/\\/g, '/');

/** The folder above "QHV Library" in an install path, or the whole path with forward slashes. */
export function libraryRootFromInstallPath(path: string): string {
  const parts = path.split(/[\\/]/);
  for (let i = parts.length - 1; i >= 1; i -= 1) {
    if (parts[i]?.toLowerCase() === 'qhv library') {
      const root = parts.slice(0, i).join('/');
      return /^[A-Za-z]:$/.test(root) ? `${root}/` : root;
    }
  }
  return slashes(path);
}

export function installDirPreview(root: string): string {
  if (root === '') return '<未选择>/QHV Library/<频道>/';
  return `${root.replace(/[\\/]+/g, '/').replace(/\/+$/, '')}/QHV Library/<频道>/`;
}

export function formFromSettings(s: LauncherSettings): SettingsForm {
  return {
    proxyKind: s.proxy_mode.kind,
    proxyUrl: s.proxy_mode.kind === 'custom' ? s.proxy_mode.url : '',
    mirror: s.mirror_domain,
    updateStrategy: s.update_strategy,
    hdTextures: s.download_hd_textures,
    eaAppAtStart: s.launch_via_ea_app,
    libraryRoot: slashes(s.library_root),
    concurrentDownloads: s.concurrent_downloads,
  };
}

export function proxyModeOf(form: SettingsForm): ProxyMode {
  if (form.proxyKind === 'custom') return { kind: 'custom', url: form.proxyUrl.trim() };
  return { kind: form.proxyKind };
}

/** What a save of the form would change against the stored settings. */
export function formChanges(form: SettingsForm, stored: LauncherSettings): { any: boolean; proxy: boolean } {
  const proxy = JSON.stringify(proxyModeOf(form)) !== JSON.stringify(stored.proxy_mode);
  const any =
    proxy ||
    form.mirror.trim() !== stored.mirror_domain ||
    form.libraryRoot !== stored.library_root ||
    form.updateStrategy !== stored.update_strategy ||
    form.hdTextures !== stored.download_hd_textures ||
    form.eaAppAtStart !== stored.launch_via_ea_app ||
    form.concurrentDownloads !== stored.concurrent_downloads;
  return { any, proxy };
}

/** Exactly the seven keys a save sends. */
export function savedKeys(form: SettingsForm): Partial<LauncherSettings> {
  return {
    proxy_mode: proxyModeOf(form),
    mirror_domain: form.mirror.trim(),
    library_root: form.libraryRoot,
    concurrent_downloads: form.concurrentDownloads,
    update_strategy: form.updateStrategy,
    download_hd_textures: form.hdTextures,
    launch_via_ea_app: form.eaAppAtStart,
  };
}

export function detectedLocations(installs: readonly ExistingInstall[]): DetectedLocation[] {
  const out: DetectedLocation[] = [];
  for (const install of installs) {
    const libraryRoot = libraryRootFromInstallPath(install.path);
    if (out.some((l) => l.libraryRoot.toLowerCase() === libraryRoot.toLowerCase())) continue;
    out.push({ libraryRoot, channel: install.channel ?? '' });
  }
  return out;
}

export function locationChoice(locations: readonly DetectedLocation[], libraryRoot: string): string {
  const key = (t: string) => slashes(t).toLowerCase();
  return locations.find((l) => key(l.libraryRoot) === key(libraryRoot))?.libraryRoot ?? kCustomLocation;
}

export function locationLabel(l: DetectedLocation): string {
  return `${l.libraryRoot}${l.channel !== '' ? ` · ${l.channel}` : ''} · 已检测到的官方安装`;
}
