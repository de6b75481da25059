/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

import { launcherBuild } from './launcher-build';

const launcher = launcherBuild();

// The built page is embedded into the launcher as three files: index.html,
// one module script and one stylesheet under /assets/. Keep it that way: no
// public folder, no split chunks, no preload helpers.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  publicDir: false,
  define: {
    __QHV_LAUNCHER_VERSION__: JSON.stringify(launcher.version),
    __QHV_COMMUNITY_API_ORIGIN__: JSON.stringify(launcher.apiOrigin),
    __QHV_DEFAULT_MIRROR_HOST__: JSON.stringify(launcher.mirrorHost),
  },
  server: { port: 1420, strictPort: true },
  build: {
    target: 'es2022',
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        codeSplitting: false,
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    exclude: ['e2e/**', 'node_modules/**', 'dist/**', 'dist-e2e/**'],
    setupFiles: ['src/test-setup.ts'],
    // Clock texts are checked in a fixed time zone.
    env: { TZ: 'Asia/Shanghai' },
    // A bound for a hung test, not a speed check: jsdom renders slowly on a loaded machine.
    testTimeout: 30_000,
    restoreMocks: true,
    unstubGlobals: true,
  },
});
