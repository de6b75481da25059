// The launch options, settings and config sync views against the real back
// end: the headless launcher host behind the loopback WebSocket relay.

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { startHostRelay } from './host-relay.mjs';
import { findFile, pageOrigin, requireHost, screenshotPath } from './support';

interface HostRun {
  readSettings: () => Promise<Record<string, unknown> | null>;
  /** The host's home folder, whose "Saved Games" holds the games' config folders. */
  home: string;
}

async function withHost(page: Page, run: (host: HostRun) => Promise<void>) {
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
    await run({ readSettings, home: relay.home });
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
  }
}

test('settings: a typed mirror reaches settings.json and "重置" drops an edit that was not saved', async ({ page }) => {
  await withHost(page, async ({ readSettings }) => {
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
  await withHost(page, async ({ readSettings }) => {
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

// ---- config sync, with game folders in the host's home -------------------

const configFile = (home: string, game: 'vorn' | 'qv') =>
  path.join(home, 'Saved Games', 'Morvane', game === 'vorn' ? 'Vorn' : 'Vorn_fnf', 'local', 'settings.cfg');

async function writeConfig(home: string, game: 'vorn' | 'qv', text: string) {
  const file = configFile(home, game);
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, text);
}

const compareRow = (page: Page, key: string) => page.locator(`[data-testid="compare-row"][data-key="${key}"]`);

test('config sync: a file edited between preview and confirm is refused; a fresh preview is written and backed up', async ({ page }) => {
  test.setTimeout(60_000);
  await withHost(page, async ({ home }) => {
    await writeConfig(home, 'vorn', 'mouse_sensitivity "2.5"\ncl_fovScale "1.2"\n');
    await writeConfig(home, 'qv', 'mouse_sensitivity "1"\ncl_fovScale "1.2"\n');
    await page.locator('[data-view-id="config_sync"]').click();
    await expect(page.getByTestId('snapshot-badge')).toHaveText(['已检测 · 1 个文件', '已检测 · 1 个文件']);
    await expect(compareRow(page, 'mouse_sensitivity').getByTestId('compare-status')).toHaveText('不同');
    await expect(compareRow(page, 'cl_fovScale').getByTestId('compare-status')).toHaveText('相同');
    await page.screenshot({ path: screenshotPath('host-config-sync') });

    const modal = page.getByRole('dialog', { name: '应用预览' });
    const notice = page.getByTestId('notice');
    await page.getByRole('button', { name: 'Vorn → QV' }).click();
    await expect(modal.getByTestId('preview-count')).toHaveText(['1将替换', '1值相同', '0字段缺失', '0目标冲突']);
    const edited = 'mouse_sensitivity "1"\ncl_fovScale "1.3"\n';
    await writeConfig(home, 'qv', edited);
    await modal.getByRole('button', { name: '确认替换 1 项' }).click();
    await expect(notice).toHaveText('Vorn_fnf 配置文件已变化，请重新预览');
    await expect(modal).toBeVisible();
    expect(await readFile(configFile(home, 'qv'), 'utf8')).toBe(edited);

    await modal.getByRole('button', { name: '取消' }).click();
    await page.getByRole('button', { name: '重新扫描' }).click();
    await expect(notice).toHaveText('本机配置已重新扫描');
    await expect(compareRow(page, 'cl_fovScale').getByTestId('compare-status')).toHaveText('不同');
    await page.getByRole('button', { name: 'Vorn → QV' }).click();
    await modal.getByRole('button', { name: '确认替换 2 项' }).click();
    await expect(notice).toHaveText('应用完成。QV：替换 2，跳过 0，缺失 0');
    await expect(modal).toHaveCount(0);
    expect(await readFile(configFile(home, 'qv'), 'utf8')).toBe('mouse_sensitivity "2.5"\ncl_fovScale "1.2"\n');
    await expect(compareRow(page, 'mouse_sensitivity').getByTestId('compare-status')).toHaveText('相同');

    await page.getByRole('button', { name: '本地备份' }).click();
    const top = page.getByTestId('backup-row').first();
    await expect(top.getByTestId('backup-label')).toHaveText('应用前自动备份：Vorn → QV');
    await expect(top.getByTestId('backup-meta')).toHaveText(/ · 1 个文件 · \d+ B · 应用前$/);
    await expect(top).toContainText('QV');
  });
});

test('config sync: a restore adds its automatic backup at the top of the list and brings the file back', async ({ page }) => {
  test.setTimeout(60_000);
  await withHost(page, async ({ home }) => {
    const saved = 'mouse_sensitivity "2.5"\n';
    await writeConfig(home, 'vorn', saved);
    await page.locator('[data-view-id="config_sync"]').click();
    await page.getByRole('button', { name: '本地备份' }).click();
    await expect(page.getByTestId('empty-note')).toHaveText('还没有本地备份');
    const vornCard = page.locator('[data-testid="backup-game-card"][data-game="vorn"]');
    await vornCard.getByRole('button', { name: '立即备份' }).click();
    await expect(page.getByTestId('notice')).toHaveText('Vorn 手动备份已创建');
    await expect(page.getByTestId('backup-label')).toHaveText(['手动备份']);

    await writeConfig(home, 'vorn', 'mouse_sensitivity "9"\n');
    page.once('dialog', (dialog) => void dialog.accept());
    await page.getByTestId('backup-row').first().getByRole('button', { name: '恢复' }).click();
    await expect(page.getByTestId('notice')).toHaveText('Vorn 备份已恢复');
    await expect(page.getByTestId('backup-label')).toHaveText(['恢复前自动备份：手动备份', '手动备份']);
    await expect(page.getByTestId('backup-meta').first()).toHaveText(/ · 恢复前$/);
    await page.screenshot({ path: screenshotPath('host-config-sync-backups') });
    expect(await readFile(configFile(home, 'vorn'), 'utf8')).toBe(saved);
    await page.getByRole('button', { name: '本机对比' }).click();
    await expect(compareRow(page, 'mouse_sensitivity').getByTestId('value-vorn')).toHaveText('2.5');
  });
});
