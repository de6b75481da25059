// The about view and the shell's launcher update check, on the fake bridge.

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { dashboard, extras, script } from './fixtures';
import { openWithFake, screenshotPath } from './support';

const setupUrl = 'https://dl.qhv-cn.example/QHV-CN-Launcher-setup.exe';
const card = (page: Page) => page.getByTestId('update-card');
const view = (page: Page) => page.locator('main');

function withDashboard(fields: Record<string, unknown>, more: Parameters<typeof script>[0] = {}) {
  return script({
    ...more,
    defaults: {
      fetch_dashboard_config_cmd: { value: dashboard(fields) },
      download_and_apply_update: { pending: true },
      ...more.defaults,
    },
  });
}

test('the start-up check that finds an update moves to about even after another view was opened', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: withDashboard(
      { launcher_version: '0.37.0', launcher_update_url: setupUrl },
      { answers: { get_launcher_version: [{ pending: true }] } },
    ),
  });
  await expect.poll(() => fake.pendingCount('get_launcher_version')).toBe(1);
  await page.locator('[data-view-id="servers"]').click();
  await expect(view(page)).toHaveAttribute('data-view', 'servers');
  await fake.resolvePending('get_launcher_version', { current: '0.36.8' });
  await expect(view(page)).toHaveAttribute('data-view', 'about');
  await expect(card(page)).toContainText('新版本 0.37.0 可用');
  await expect(card(page)).toContainText('建议更新以获得最新功能和修复。');
  await expect(card(page)).toHaveAttribute('data-force', 'false');
  await expect(page.getByTestId('about-version')).toHaveText('v0.36.8 · C++ + React');
  expect(await fake.calls('download_and_apply_update')).toEqual([]);
  await page.screenshot({ path: screenshotPath('about-update-card') });

  await page.getByRole('button', { name: '稍后' }).click();
  await expect(card(page)).toHaveCount(0);
  await expect(page.getByRole('button', { name: '检查更新' })).toBeEnabled();
  // The status stays "available": no status line until the next check.
  await expect(page.getByTestId('update-check-status')).toHaveText('');
});

test('a forced update starts by itself, offers no "稍后", shows bytes, and after a failure waits for "重试更新"', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: withDashboard({ launcher_version: 'v0.36.9', launcher_update_url: setupUrl, force_update: true }),
  });
  const x = extras(page);
  await expect(view(page)).toHaveAttribute('data-view', 'about');
  await expect(card(page)).toHaveAttribute('data-force', 'true');
  await expect(card(page)).toContainText('新版本 v0.36.9 可用');
  await expect(card(page)).toContainText('此版本为强制更新，请尽快完成更新。');
  await expect.poll(async () => (await fake.calls('download_and_apply_update')).map((c) => c.args)).toEqual([{ url: setupUrl }]);
  await expect(page.getByRole('button', { name: '取消下载' })).toBeVisible();
  await expect(page.getByRole('button', { name: '稍后' })).toHaveCount(0);
  await expect(page.getByTestId('update-bar-pulse')).toBeVisible();

  await fake.emit('update://progress', { bytes_done: 1536, bytes_total: 2048, phase: 'downloading' });
  await expect(page.getByTestId('update-bytes')).toHaveText('1.5 KB / 2.0 KB (75%)');
  await expect(page.getByTestId('update-bar')).toHaveAttribute('style', /width: 75%/);
  await fake.emit('update://progress', { bytes_done: 5 * 1024 * 1024, bytes_total: null, phase: 'downloading' });
  await expect(page.getByTestId('update-bytes')).toHaveText('5.0 MB');
  await expect(page.getByTestId('update-bar-pulse')).toBeVisible();

  await x.rejectPending('download_and_apply_update', { kind: 'http', message: '网络错误: HTTP status client error (404 Not Found)' });
  await expect(page.getByTestId('update-error')).toHaveText('更新失败：网络错误: HTTP status client error (404 Not Found)');
  await expect(page.getByRole('button', { name: '重试更新' })).toBeVisible();
  await expect(page.getByTestId('update-bytes')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '稍后' })).toHaveCount(0);
  expect((await fake.calls('download_and_apply_update')).length).toBe(1);

  // Shown again, it starts again.
  await page.locator('[data-view-id="home"]').click();
  await page.locator('[data-view-id="about"]').click();
  await expect.poll(async () => (await fake.calls('download_and_apply_update')).length).toBe(2);
  await expect(page.getByRole('button', { name: '取消下载' })).toBeVisible();
});

test('after "取消下载" and a new "立即更新", the detached call neither shows an error nor ends the new download', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: withDashboard({ launcher_version: '0.36.10', launcher_update_url: setupUrl }),
  });
  const x = extras(page);
  await page.getByRole('button', { name: '立即更新' }).click();
  await fake.emit('update://progress', { bytes_done: 100, bytes_total: 1000, phase: 'downloading' });
  await expect(page.getByTestId('update-bytes')).toHaveText('100 B / 1000 B (10%)');
  await page.getByRole('button', { name: '取消下载' }).click();
  await expect(page.getByTestId('update-track')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '稍后' })).toBeVisible();
  // Payloads after the cancel are not shown.
  await fake.emit('update://progress', { bytes_done: 200, bytes_total: 1000, phase: 'downloading' });
  await page.getByRole('button', { name: '立即更新' }).click();
  await expect(page.getByTestId('update-bytes')).toHaveCount(0);
  await expect(page.getByTestId('update-bar-pulse')).toBeVisible();
  await expect.poll(() => fake.pendingCount('download_and_apply_update')).toBe(2);

  await x.rejectPending('download_and_apply_update', { kind: 'http', message: '网络错误: old call' });
  await fake.emit('update://progress', { bytes_done: 300, bytes_total: 1000, phase: 'downloading' });
  await expect(page.getByTestId('update-bytes')).toHaveText('300 B / 1000 B (30%)');
  await expect(page.getByTestId('update-error')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '取消下载' })).toBeVisible();

  await x.rejectPending('download_and_apply_update', { kind: 'http', message: '网络错误: new call' });
  await expect(page.getByTestId('update-error')).toHaveText('更新失败：网络错误: new call');
});

test('"V0.36.9" and an empty update address are no updates; the manual check shows its states', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: withDashboard({ launcher_version: 'V0.36.9', launcher_update_url: setupUrl }),
  });
  await page.locator('[data-view-id="about"]').click();
  await expect(page.getByTestId('update-check-status')).toHaveText('✓ 当前已是最新版本（v0.36.8）');
  await expect(card(page)).toHaveCount(0);

  await fake.answer('fetch_dashboard_config_cmd', { pending: true });
  await page.getByRole('button', { name: '检查更新' }).click();
  await expect(page.getByRole('button', { name: '检查中…' })).toBeDisabled();
  await expect(page.getByTestId('update-check-status')).toHaveText('');
  await extras(page).rejectPending('fetch_dashboard_config_cmd', { kind: 'other', message: '数据面板返回 HTTP 500' });
  await expect(page.getByTestId('update-check-status')).toHaveText('检查失败：数据面板返回 HTTP 500');
  await expect(page.getByRole('button', { name: '检查更新' })).toBeEnabled();

  await fake.answer('fetch_dashboard_config_cmd', { value: dashboard({ launcher_version: '0.37.0', launcher_update_url: '' }) });
  await page.getByRole('button', { name: '检查更新' }).click();
  await expect(page.getByTestId('update-check-status')).toHaveText('✓ 当前已是最新版本（v0.36.8）');

  await fake.answer('fetch_dashboard_config_cmd', { value: dashboard({ launcher_version: '0.37.0', launcher_update_url: setupUrl }) });
  await page.getByRole('button', { name: '检查更新' }).click();
  await expect(card(page)).toContainText('新版本 0.37.0 可用');
  // A manual check that finds one stays on about and starts nothing.
  expect(await fake.calls('download_and_apply_update')).toEqual([]);
});
