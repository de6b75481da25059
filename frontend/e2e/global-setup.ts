// Starts what the page's end-to-end tests need: the fake community API on a
// free loopback port, a build of the page in e2e mode pointed at it, and a
// small server for that build. The addresses reach the tests through the
// environment, which the test workers inherit.

import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

import { startFakeApi } from './fake-api.mjs';
import { startPageServer } from './page-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');

export default async function globalSetup(): Promise<() => Promise<void>> {
  const api = await startFakeApi();
  const outDir = path.join(root, 'dist-e2e');
  process.env.VITE_QHV_COMMUNITY_API_BASE = api.origin;
  await build({
    root,
    mode: 'e2e',
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  const page = await startPageServer(outDir);
  // Each worker runs its own fake API (e2e/test.ts) and reroutes this origin to it.
  process.env.QHV_E2E_BUILT_API_ORIGIN = api.origin;
  process.env.QHV_E2E_API_ORIGIN = api.origin;
  process.env.QHV_E2E_PAGE_ORIGIN = page.origin;
  return async () => {
    await page.close();
    await api.close();
  };
}
