import { defineConfig } from '@playwright/test';

// Debian's Chromium, headless, with the flags that keep it off the network;
// Playwright gives every launch a fresh temporary profile folder.
export default defineConfig({
  testDir: './e2e',
  testMatch: '**/*.spec.ts',
  globalSetup: './e2e/global-setup.ts',
  outputDir: './test-results/artifacts',
  // Every worker has its own fake community API (e2e/test.ts), so spec files run
  // side by side; the tests of one file still run in order. The tests mostly wait on
  // the page, so four workers pay off even on a two-core machine.
  workers: process.env.QHV_E2E_WORKERS !== undefined ? Number(process.env.QHV_E2E_WORKERS) : 4,
  fullyParallel: false,
  forbidOnly: !!process.env.CI,
  retries: 0,
  timeout: 20_000,
  expect: { timeout: 5_000 },
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    headless: true,
    locale: 'zh-CN',
    timezoneId: 'Asia/Shanghai',
    viewport: { width: 1280, height: 800 },
    launchOptions: {
      executablePath: process.env.QHV_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
