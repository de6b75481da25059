// What the page takes from the launcher's build: the launcher's version and the community
// API's origin. The CMake build hands both over in the environment; a plain `npm run build`
// reads them from the top-level CMakeLists.txt. Either way there is one source for each.

import { readFileSync } from 'node:fs';

export interface LauncherBuild {
  /** The CMake project version. */
  version: string;
  /** The community API's origin: the origin of the default dashboard address. */
  apiOrigin: string;
  /** The built-in default mirror host (the settings view's placeholder). */
  mirrorHost: string;
}

const cmakeLists = new URL('../CMakeLists.txt', import.meta.url);

function fromCMakeLists(text: string, pattern: RegExp, what: string): string {
  const found = pattern.exec(text)?.[1];
  if (found === undefined) throw new Error(`CMakeLists.txt: ${what} not found`);
  return found;
}

/** The origin of an https:// address, as CMake derives it for the back end. */
export function httpsOrigin(address: string): string {
  const url = new URL(address);
  if (url.protocol !== 'https:') throw new Error(`not an https:// address: ${address}`);
  return url.origin;
}

export function launcherBuild(env: Record<string, string | undefined> = process.env): LauncherBuild {
  let text: string | undefined;
  const cmake = () => (text ??= readFileSync(cmakeLists, 'utf8'));
  const version =
    env.QHV_LAUNCHER_VERSION ||
    fromCMakeLists(cmake(), /project\(\s*qhv_launcher\s+VERSION\s+(\d+\.\d+\.\d+)/, 'the project version');
  const configured = env.VITE_QHV_COMMUNITY_API_BASE?.trim();
  const apiOrigin = configured
    ? configured.replace(/\/+$/, '')
    : httpsOrigin(fromCMakeLists(cmake(), /set\(QHV_DEFAULT_DASHBOARD_URL\s+"([^"]+)"/, 'QHV_DEFAULT_DASHBOARD_URL'));
  const mirrorHost =
    env.QHV_DEFAULT_MIRROR_HOST ||
    fromCMakeLists(cmake(), /set\(QHV_DEFAULT_MIRROR_HOST\s+"([^"]+)"/, 'QHV_DEFAULT_MIRROR_HOST');
  return { version, apiOrigin, mirrorHost };
}
