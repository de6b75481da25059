// The launch options and settings views against the real back end: the headless
// launcher host behind the loopback WebSocket relay.

import { readFile } from 'node:fs/promises';

import { expect, test } from '@playwright/test';
import type { Page } from '@playwright/test';

import { startHostRelay } from './host-relay.mjs';
import { findFile, pageOrigin, requireHost, screenshotPath } from './support';

async function withHost(page: Page, run: (readSettings: () => Promise<Record<string, unknown> | null>) => Promise<void>) {
  const hostBin = requireHost();
  const relay = await startHostRelay({ hostBin });
  const readSettings = async () => {
    const file = await findFile(relay.home, 'settings.json');
    return file === null ? null : (JSON.parse(await readFile(file, 'utf8')) as Record<string, unknown>);
  };
  try {
    await page.goto(`${pageOrigin()}/?transport=ws&port=${relay.port}`);
    // A fresh host shows the wizard; skipping it leaves the home view.
    await page.getByRole('button', { name: '跳过' }).click();
    await expect(page.getByTestId('home-view')).toBeVisible();
    await run(readSettings);
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
  }
}

test('settings: a typed mirror reaches settings.json and "重置" drops an edit that was not saved', async ({ page }) => {
  await withHost(page, async (readSettings) => {
    await page.locator('[data-view-id="settings"]').click();
    const mirror = page.getByTestId('mirror-domain');
    await mirror.fill('  cdn.example.org ');
    await expect.poll(async () => (await readSettings())?.mirror_domain, { timeout: 10_000 }).toBe('cdn.example.org');
    await expect(page.getByTestId('settings-saved')).toHaveText('已自动保存 ✓');
    await page.screenshot({ path: screenshotPath('host-settings') });

    // Held by the page's paused clock, the next edit cannot be saved before the reset.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await mirror.fill('other.example.org');
    await page.getByRole('button', { name: '重置' }).click();
    await expect(mirror).toHaveValue('cdn.example.org');
    await expect(page.getByRole('button', { name: '重置' })).toBeEnabled();
    await page.clock.runFor(2000);
    await page.clock.resume();
    expect((await readSettings())?.mirror_domain).toBe('cdn.example.org');
    await expect(page.getByTestId('settings-saved')).toHaveCount(0);
  });
});

test('launch options: the 1024×768 preset raises the caution warning and is saved', async ({ page }) => {
  await withHost(page, async (readSettings) => {
    await page.locator('[data-view-id="launch_options"]').click();
    const card = page.locator('[data-testid="launch-option"][data-option-id="resolution"]');
    await card.getByRole('checkbox').check();
    await expect(page.getByTestId('launch-args-preview')).toContainText('-w 1920 -h 1080');
    await expect(page.getByTestId('launch-issue')).toHaveCount(0);
    await card.getByRole('button', { name: '1024×768 (4:3)' }).click();
    await expect(page.getByTestId('launch-args-preview')).toContainText('-w 1024 -h 768');
    const issue = page.getByTestId('launch-issue');
    await expect(issue).toHaveCount(1);
    await expect(issue).toHaveAttribute('data-severity', 'caution');
    await expect(issue).toContainText('1024');
    await page.screenshot({ path: screenshotPath('host-launch-options') });
    await expect
      .poll(async () => JSON.stringify((await readSettings())?.launch_option_selection), { timeout: 10_000 })
      .toBe(JSON.stringify({ items: { resolution: { enabled: true, value: { type: 'int_pair', value: [1024, 768] } } } }));
    await card.getByRole('button', { name: '1920×1080 (1K)' }).click();
    await expect(issue).toHaveCount(0);
  });
});
