// The first-run wizard inside the home view, on the fake bridge.

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { extras, freshSettings, installedSettings, progress, script, upToDate } from './fixtures';
import { fakeApi, openWithFake, screenshotPath } from './support';

const GiB = 1_073_741_824;
const wizard = (page: Page) => page.getByTestId('wizard');
const panel = (page: Page) => page.getByTestId('progress-panel');

// A machine with nothing installed: the update check finds no local version.
const notInstalled = { value: { has_update: true, local_version: null, remote_version: '0.36.8-live' } };
function fresh(fields: Parameters<typeof script>[0] = {}) {
  return script({ settings: freshSettings, ...fields, defaults: { check_update: notInstalled, ...fields.defaults } });
}

test.beforeEach(async () => {
  await fakeApi.reset();
});

test('from D:/Quillhaven through a zip import of another channel to the repair on the main card', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.clock.install({ time: new Date('2026-03-01T08:00:00') });
  const fake = await openWithFake(page, {
    script: fresh({
      dialogAnswers: ['D:/Downloads/qhv-pts.zip'],
      defaults: {
        suggest_install_path: {
          value: [
            { path: 'D:/', free_bytes: 120 * GiB },
            { path: 'C:/', free_bytes: 200 * GiB },
          ],
        },
        start_offline_import: { value: 'job-import' },
        start_repair: { value: 'job-repair' },
      },
    }),
  });
  const x = extras(page);
  await page.clock.pauseAt(new Date('2026-03-01T08:00:30'));
  await expect(wizard(page)).toHaveAttribute('data-step', '0');
  await expect(page.getByTestId('wizard-candidate')).toHaveText(['D:/Quillhaven120 GB 可用', 'C:/Quillhaven200 GB 可用']);
  await expect(page.getByTestId('wizard-candidate').first()).toHaveAttribute('data-selected', 'true');
  await expect(page.getByTestId('wizard-target')).toHaveText('实际安装目录：D:/Quillhaven/QHV Library/<频道>/');
  // The mirror is set and no channel chosen: the default channel is saved.
  await expect.poll(async () => ((await fake.settings()) as { selected_channel: string }).selected_channel).toBe('LIVE');
  await page.screenshot({ path: screenshotPath('wizard-step-0') });

  await wizard(page).getByRole('button', { name: '确认选择' }).click();
  await expect(wizard(page)).toHaveAttribute('data-step', '1');
  expect(((await fake.settings()) as { library_root: string }).library_root).toBe('D:/Quillhaven');
  await expect(page.getByTestId('wizard-link')).toHaveText('https://dl.qhv-cn.example/offline.zip');
  await wizard(page).getByRole('button', { name: '复制链接' }).click();
  await expect(wizard(page).getByRole('button', { name: '已复制 ✓' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('https://dl.qhv-cn.example/offline.zip');
  await page.clock.runFor(1_400);
  await expect(wizard(page).getByRole('button', { name: '已复制 ✓' })).toBeVisible();
  await page.clock.runFor(200);
  await expect(wizard(page).getByRole('button', { name: '复制链接' })).toBeVisible();
  await wizard(page).getByRole('button', { name: '在浏览器中打开' }).click();
  await expect.poll(async () => (await fake.calls('open_external_url')).map((c) => c.args.url)).toEqual([
    'https://dl.qhv-cn.example/offline.zip',
  ]);

  await wizard(page).getByRole('button', { name: '已下载，进入下一步' }).click();
  await expect(wizard(page)).toHaveAttribute('data-step', '2');
  await wizard(page).getByRole('button', { name: '选择离线包 zip' }).click();
  await expect(panel(page)).toBeVisible();
  expect((await x.dialogCalls())[0]).toEqual({
    directory: false,
    multiple: false,
    title: '选择已下载的离线包 zip',
    filters: [{ name: 'Zip', extensions: ['zip'] }],
  });
  expect((await fake.calls('start_offline_import')).map((c) => c.args)).toEqual([
    { installRoot: 'D:/Quillhaven', source: { type: 'zip', path: 'D:/Downloads/qhv-pts.zip' }, verifyAfter: false },
  ]);
  await expect(page.getByRole('button', { name: '暂停' })).toHaveCount(0);

  // What the import wrote: its own channel, installed.
  await x.setSettings({
    ...installedSettings,
    selected_channel: 'PTS',
    channels: { PTS: { installed: true, version: null, key: null, installed_languages: null } },
  });
  await fake.answer('check_update', upToDate, upToDate, upToDate, upToDate);
  await fake.emit('install://progress', progress('job-import', { phase: 'complete' }));
  await expect(page.getByTestId('main-action')).toHaveCount(0);
  await expect(wizard(page)).toHaveCount(0);
  await expect(page.getByTestId('chip-channel')).toHaveText('PTS');
  await expect.poll(async () => (await fake.calls('start_repair')).map((c) => c.args)).toEqual([{ channel: 'PTS' }]);
  await fake.emit('install://progress', progress('job-repair', { phase: 'verifying' }, { file_index: 1, file_count: 4 }));
  await expect(panel(page)).toHaveAttribute('data-phase', 'verifying');
  await expect(page.getByRole('button', { name: '暂停' })).toBeVisible();
  // The import's 1,500 ms timer must not take the repair's panel away.
  await page.clock.runFor(2_000);
  await expect(panel(page)).toHaveAttribute('data-phase', 'verifying');
  await page.screenshot({ path: screenshotPath('wizard-repair-on-main-card') });
  await fake.emit('install://progress', progress('job-repair', { phase: 'complete' }));
  await page.clock.runFor(1_600);
  await expect(panel(page)).toHaveCount(0);
  await expect(page.getByTestId('main-action')).toHaveText('▶ 启动游戏');
});

test('a 29.9 GB disk is labelled 30 GB in red and cannot be chosen', async ({ page }) => {
  await openWithFake(page, {
    script: fresh({
      defaults: { suggest_install_path: { value: [{ path: 'E:/', free_bytes: Math.round(29.9 * GiB) }] } },
    }),
  });
  const candidate = page.getByTestId('wizard-candidate');
  await expect(candidate).toHaveText('E:/Quillhaven30 GB 可用');
  await expect(candidate).toBeDisabled();
  await expect(candidate.locator('.text-red-400')).toHaveText('30 GB 可用');
  await expect(page.getByRole('button', { name: '确认选择' })).toBeDisabled();
  await expect(page.getByTestId('wizard-target')).toHaveCount(0);
});

test('a detected root without the game is the target, listed last with "已安装"', async ({ page }) => {
  await openWithFake(page, {
    script: fresh({
      defaults: {
        detect_existing_qhv: {
          value: [{ source: 'library_scan', path: 'D:\\QHV Library\\LIVE', channel: 'LIVE', version: null, has_game: false }],
        },
        suggest_install_path: {
          value: [
            { path: 'D:/', free_bytes: 120 * GiB },
            { path: 'C:/', free_bytes: 80 * GiB },
          ],
        },
      },
    }),
  });
  await expect(page.getByTestId('wizard-candidate')).toHaveText(['D:/Quillhaven120 GB 可用', 'C:/Quillhaven80 GB 可用']);
  await expect(page.getByTestId('wizard-detected')).toHaveText('D:已安装');
  await expect(page.getByTestId('wizard-detected')).toHaveAttribute('data-selected', 'true');
  await expect(page.getByTestId('wizard-target')).toHaveText('实际安装目录：D:/QHV Library/<频道>/');
  await page.getByTestId('wizard-candidate').nth(1).click();
  await expect(page.getByTestId('wizard-detected')).toHaveAttribute('data-selected', 'false');
  await expect(page.getByTestId('wizard-target')).toHaveText('实际安装目录：C:/Quillhaven/QHV Library/<频道>/');
});

test('a Chinese folder picked by hand is saved; the import then shows the path error', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: fresh({
      settings: { ...freshSettings, dashboard_api_url: '' },
      dialogAnswers: ['D:\\游戏', 'D:/pkg'],
      defaults: {
        fetch_dashboard_config_cmd: { error: { kind: 'settings', message: '设置错误: 尚未配置数据面板 API 地址' } },
        start_offline_import: { error: { kind: 'invalid_path', message: '路径无效: 安装根目录不能包含中文或非 ASCII 字符' } },
      },
    }),
  });
  await expect(page.getByText('可用安装路径')).toBeVisible();
  await page.getByRole('button', { name: '手动选择…' }).click();
  await expect(page.getByTestId('wizard-target')).toHaveText('实际安装目录：D:/游戏/QHV Library/<频道>/');
  await page.getByRole('button', { name: '确认选择' }).click();
  await expect(wizard(page)).toHaveAttribute('data-step', '1');
  expect(((await fake.settings()) as { library_root: string }).library_root).toBe('D:\\游戏');
  await expect(wizard(page)).toContainText('离线包地址暂未配置，请联系管理员或直接跳过使用在线安装。');
  await page.getByRole('button', { name: '已下载，进入下一步' }).click();
  await page.getByRole('button', { name: '选择已解压的目录' }).click();
  await expect(page.getByTestId('wizard-error')).toHaveText('导入失败：路径无效: 安装根目录不能包含中文或非 ASCII 字符');
  expect((await fake.calls('start_offline_import'))[0]?.args).toEqual({
    installRoot: 'D:\\游戏',
    source: { type: 'directory', path: 'D:/pkg' },
    verifyAfter: false,
  });
  await expect(wizard(page)).toHaveAttribute('data-step', '2');
});

test('a refused clipboard write changes no label; "跳过" shows the main card until the view is left', async ({ page }) => {
  await page.addInitScript(() => {
    const w = window as unknown as { __clipboardWrites: number };
    w.__clipboardWrites = 0;
    Object.defineProperty(navigator, 'clipboard', {
      value: {
        writeText: () => {
          w.__clipboardWrites += 1;
          return Promise.reject(new Error('denied'));
        },
      },
    });
  });
  const fake = await openWithFake(page, {
    script: fresh({
      defaults: { suggest_install_path: { value: [{ path: 'D:/', free_bytes: 64 * GiB }] } },
    }),
  });
  await page.getByRole('button', { name: '确认选择' }).click();
  await expect(wizard(page)).toHaveAttribute('data-step', '1');
  await page.getByRole('button', { name: '复制链接' }).click();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __clipboardWrites: number }).__clipboardWrites)).toBe(1);
  await expect(page.getByRole('button', { name: '复制链接' })).toBeVisible();
  await expect(page.getByRole('button', { name: '已复制 ✓' })).toHaveCount(0);

  await page.getByRole('button', { name: '跳过' }).click();
  await expect(wizard(page)).toHaveCount(0);
  await expect(page.getByTestId('main-action')).toHaveText('⬇ 安装游戏');
  const asked = (await fake.calls('suggest_install_path')).length;
  await page.locator('[data-view-id="servers"]').click();
  await page.locator('[data-view-id="home"]').click();
  // A new visit: step 0 again, no target kept, the disks asked for again.
  await expect(wizard(page)).toHaveAttribute('data-step', '0');
  await expect.poll(async () => (await fake.calls('suggest_install_path')).length).toBe(asked + 1);
});

test('an import from the main card after "跳过" on step 2 still moves the hidden wizard on to the repair', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: fresh({
      dialogAnswers: ['D:/pkg'],
      defaults: {
        suggest_install_path: { value: [{ path: 'D:/', free_bytes: 64 * GiB }] },
        start_offline_import: { value: 'job-import' },
        start_repair: { value: 'job-repair' },
      },
    }),
  });
  await page.getByRole('button', { name: '确认选择' }).click();
  await page.getByRole('button', { name: '已下载，进入下一步' }).click();
  await expect(wizard(page)).toHaveAttribute('data-step', '2');
  await page.getByRole('button', { name: '跳过' }).click();
  await page.getByRole('button', { name: '导入离线包目录' }).click();
  await expect(panel(page)).toBeVisible();
  expect((await fake.calls('start_offline_import'))[0]?.args).toMatchObject({ source: { type: 'directory', path: 'D:/pkg' } });
  await fake.emit('install://progress', progress('job-import', { phase: 'complete' }));
  // The import's channel is the one the back end's settings now name (here still LIVE).
  await expect.poll(async () => (await fake.calls('start_repair')).map((c) => c.args)).toEqual([{ channel: 'LIVE' }]);
  await fake.emit('install://progress', progress('job-repair', { phase: 'verifying' }));
  await expect(panel(page)).toHaveAttribute('data-phase', 'verifying');
});
