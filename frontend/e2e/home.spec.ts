// The home view and its first-run wizard on the fake bridge and the fake API.

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { dashboard, extras, freshSettings, installedSettings, progress, script, upToDate } from './fixtures';
import { fakeApi, openWithFake, screenshotPath } from './support';
import type { FakeHandle } from './support';

const mainButton = (page: Page) => page.getByTestId('main-action');
const panel = (page: Page) => page.getByTestId('progress-panel');

async function callCount(fake: FakeHandle, cmd: string): Promise<number> {
  return (await fake.calls(cmd)).length;
}

test.beforeEach(async () => {
  await fakeApi.reset();
});

test('the main card of an installed, current game: chips, figures, announcement and rules', async ({ page }) => {
  const fake = await openWithFake(page, { script: script() });
  await expect(mainButton(page)).toHaveText('▶ 启动游戏');
  await expect(mainButton(page)).toBeEnabled();
  await expect(page.getByTestId('home-tagline')).toHaveText('社区服专用 · 镜像加速 · 一键启动 · 2 服务器 · 3 在线玩家 · 2 地区');
  await expect(page.getByTestId('home-chips').locator('[data-testid]')).toHaveText([
    'LIVE',
    '本地 v0.36.8',
    '远端 v0.36.8',
    '社区服 v0.36.8',
    '✓ 已是最新',
  ]);
  await expect(page.getByTestId('announcement-card')).toContainText('维护通知');
  await expect(page.getByTestId('announcement-content')).toHaveText('周四 10:00 维护\n预计两小时');
  await expect(page.getByTestId('rule')).toHaveText(['🚫禁止外挂', '🤝友善交流']);
  expect((await fake.calls('check_update')).map((c) => c.args)).toEqual([{ channel: 'LIVE' }]);
  // One for the view, one for the shell's launcher update check.
  expect((await fake.calls('fetch_dashboard_config_cmd')).map((c) => c.args)).toEqual([{}, {}]);
  await page.screenshot({ path: screenshotPath('home-main-card'), fullPage: true });

  // The links go through the back end; a refusal only reaches the console.
  const warnings: string[] = [];
  page.on('console', (msg) => {
    if (msg.type() === 'warning') warnings.push(msg.text());
  });
  await fake.answer('open_external_url', { error: '仅允许打开 http/https 链接' });
  await page.getByRole('button', { name: '📖 查看文档' }).click();
  await expect.poll(() => warnings.join('\n')).toContain('仅允许打开 http/https 链接');
  await page.getByRole('button', { name: '💬 加入QQ群' }).click();
  await expect.poll(() => callCount(fake, 'open_external_url')).toBe(2);
  const urls = (await fake.calls('open_external_url')).map((c) => c.args.url);
  expect(urls[0]).toBe('https://docs.qhv-cn.example/');
  expect(String(urls[1])).toMatch(/^https:\/\//);
  expect(await page.locator('[data-testid="home-view"] a[href]').count()).toBe(0);
});

test('empty dashboard fields give the fallbacks; markup in the announcement and rules stays text', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1"><b>粗体</b>';
  await openWithFake(page, {
    script: script({
      defaults: {
        fetch_dashboard_config_cmd: {
          value: dashboard({
            announcement: { title: '', content: markup },
            rules: [{ icon: '<i>', text: markup }],
            docs_url: '',
            offline_package_url: '',
            game_version: '',
          }),
        },
      },
    }),
  });
  await expect(page.getByTestId('announcement-content')).toHaveText(markup);
  await expect(page.getByTestId('announcement-card')).toContainText('公告');
  await expect(page.getByTestId('rule')).toHaveText([`<i>${markup}`]);
  expect(await page.locator('[data-testid="home-view"] img, [data-testid="home-view"] b').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  await expect(page.getByRole('button', { name: '📖 查看文档' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: '📦 离线包下载' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: '💬 加入QQ群' })).toBeVisible();
  await expect(page.getByTestId('chip-community')).toHaveCount(0);
});

test('a failed dashboard request: "公告", "暂无公告。", no rules and a console warning', async ({ page }) => {
  const warnings: string[] = [];
  page.on('console', (msg) => {
    if (msg.type() === 'warning') warnings.push(msg.text());
  });
  await openWithFake(page, {
    script: script({ defaults: { fetch_dashboard_config_cmd: { error: { kind: 'settings', message: '设置错误: 尚未配置数据面板 API 地址' } } } }),
  });
  await expect(page.getByTestId('announcement-card')).toContainText('公告暂无公告。');
  await expect(page.getByTestId('rules-card')).toHaveCount(0);
  await expect.poll(() => warnings.join('\n')).toContain('dashboard fetch failed:');
});

test('accelerators: "取消" stops the launch silently; "仍要启动" launches; a null exit code shows "?"', async ({ page }) => {
  const running = [
    { name: '迅游', process_name: 'xunyou.exe', pid: 11 },
    { name: 'UU加速器', process_name: 'uu.exe', pid: 12 },
  ];
  const fake = await openWithFake(page, {
    script: script({ defaults: { detect_accelerators_cmd: { value: running }, launch_game_cmd: { value: 4242 } } }),
  });
  const x = extras(page);
  await expect(page.getByTestId('accelerator-tag')).toHaveText(['迅游 (xunyou.exe)', 'UU加速器 (uu.exe)']);
  await expect(page.getByTestId('accelerator-card')).toContainText('导致丢包、卡顿、甚至断线');

  await x.queueMessage('取消');
  await mainButton(page).click();
  await expect.poll(async () => (await x.messageCalls()).length).toBe(1);
  const [asked] = await x.messageCalls();
  expect(asked?.text).toBe(
    '检测到正在运行的加速器：迅游（xunyou.exe）、UU加速器（uu.exe）\n\n' +
      '社区服走的是镜像直连，加速器会把游戏流量绕到错误的节点，导致丢包、卡顿、断线。\n\n' +
      '建议先关闭加速器再启动游戏。是否仍要继续？',
  );
  expect(asked?.options).toMatchObject({ title: '检测到加速器', kind: 'warning', okLabel: '仍要启动', cancelLabel: '取消' });
  await expect(mainButton(page)).toBeEnabled();
  expect(await callCount(fake, 'launch_game_cmd')).toBe(0);
  await expect(page.getByTestId('launched')).toHaveCount(0);
  await expect(page.getByTestId('launch-error')).toHaveCount(0);

  await x.queueMessage('仍要启动');
  await mainButton(page).click();
  await expect(page.getByTestId('launched')).toHaveText('已启动 (PID 4242)');
  expect((await fake.calls('launch_game_cmd')).map((c) => c.args)).toEqual([
    { channel: 'LIVE', selection: { items: {} }, installDirOverride: null },
  ]);
  await fake.emit('launch://exited', { pid: 1, code: 0, success: true });
  await fake.emit('launch://exited', { pid: 4242, code: null, success: false });
  await expect(page.getByTestId('launched')).toHaveText('已启动 (PID 4242) · 游戏已退出 (code ?)');

  // The watcher's list replaces the detected one.
  await fake.emit('accelerator://changed', []);
  await expect(page.getByTestId('accelerator-card')).toHaveCount(0);
});

test('a detected install launches from its folder; a failed launch shows its reason', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({
      settings: { ...freshSettings, mirror_domain: '' },
      defaults: {
        detect_existing_qhv: { value: [{ source: 'registry', path: 'E:\\Games\\QHV Library\\PTS', channel: 'PTS', version: null, has_game: true }] },
        launch_game_cmd: { error: { kind: 'other', message: 'EA App 未运行。请手动打开 EA App，或重启启动器后再试。' } },
      },
    }),
  });
  await expect(page.getByTestId('detected-hint')).toHaveText('将从已检测到的官方安装启动：E:/Games/QHV Library/PTS');
  await mainButton(page).click();
  await expect(page.getByTestId('launch-error')).toHaveText('启动失败：EA App 未运行。请手动打开 EA App，或重启启动器后再试。');
  expect((await fake.calls('launch_game_cmd'))[0]?.args).toEqual({
    channel: 'LIVE',
    selection: { items: {} },
    installDirOverride: 'E:/Games/QHV Library/PTS',
  });
  await expect(page.getByTestId('home-chips')).toHaveCount(0);
});

test('a double click and a second button before the answer start one job; the start error shows', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({
      settings: { ...installedSettings, channels: {} },
      answers: { start_online_install: [{ pending: true }] },
      defaults: { check_update: { value: { has_update: true, local_version: null, remote_version: '0.36.8-live' } } },
    }),
  });
  // Nothing installed or found: the wizard first.
  await page.getByRole('button', { name: '跳过' }).click();
  await expect(mainButton(page)).toHaveText('⬇ 安装游戏');
  await expect(mainButton(page)).toHaveAttribute('data-action', 'install');
  await mainButton(page).dblclick();
  await expect(mainButton(page)).toBeDisabled();
  await expect(page.getByRole('button', { name: '校验' })).toBeDisabled();
  await expect(page.getByRole('button', { name: '导入离线包 zip' })).toBeDisabled();
  expect(await callCount(fake, 'start_online_install')).toBe(1);
  expect(await callCount(fake, 'start_repair')).toBe(0);
  await extras(page).rejectPending('start_online_install', { kind: 'settings', message: '设置错误: 尚未配置镜像源域名' });
  await expect(page.getByTestId('action-error')).toHaveText('操作失败：设置错误: 尚未配置镜像源域名');
  await expect(mainButton(page)).toBeEnabled();
  await expect(page.getByRole('button', { name: '校验' })).toBeEnabled();
});

test('an update job: pause reverts on a false reply; a failed job keeps its reason until "关闭"', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({
      defaults: {
        check_update: { value: { has_update: true, local_version: '0.36.7-live', remote_version: '0.36.8-live' } },
        start_update: { value: 'job-up' },
      },
    }),
  });
  await expect(mainButton(page)).toHaveText('↻ 更新游戏');
  await expect(page.getByTestId('chip-update')).toHaveText('↻ 有更新');
  await expect(page.getByTestId('chip-local')).toHaveText('本地 v0.36.7');
  await mainButton(page).click();
  await expect(panel(page)).toBeVisible();
  await expect(mainButton(page)).toHaveCount(0);
  await fake.emit('install://progress', progress('job-up', { phase: 'downloading' }, { bytes_done: 5, bytes_total: 10 }));
  await fake.answer('pause_install', { value: false });
  await page.getByRole('button', { name: '暂停' }).click();
  await expect.poll(() => callCount(fake, 'pause_install')).toBe(1);
  await expect(page.getByRole('button', { name: '暂停' })).toBeVisible();
  expect((await fake.calls('pause_install'))[0]?.args).toEqual({ jobId: 'job-up', paused: true });
  await page.getByRole('button', { name: '暂停' }).click();
  await expect(page.getByRole('button', { name: '继续' })).toBeVisible();

  await page.getByRole('button', { name: '取消' }).click();
  await expect.poll(async () => (await fake.calls('cancel_install')).map((c) => c.args)).toEqual([{ jobId: 'job-up' }]);
  const loadsBefore = await callCount(fake, 'load_settings');
  await fake.emit('install://progress', progress('job-up', { phase: 'failed', reason: '网络错误: 连接被拒绝' }));
  await expect(page.getByTestId('progress-reason')).toHaveText('网络错误: 连接被拒绝');
  await expect.poll(() => callCount(fake, 'load_settings')).toBeGreaterThan(loadsBefore);
  await page.getByRole('button', { name: '关闭' }).click();
  await expect(mainButton(page)).toBeVisible();
});

test('only the latest update check sets the verdict, also when it makes no call', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({ answers: { check_update: [{ pending: true }, { pending: true }] } }),
  });
  const x = extras(page);
  await expect.poll(() => fake.pendingCount('check_update')).toBe(1);
  // A job end reloads the settings, which checks again.
  await fake.emit('install://progress', progress('job-x', { phase: 'cancelled' }));
  await expect.poll(() => fake.pendingCount('check_update')).toBe(2);
  await fake.resolvePending('check_update', { has_update: true, local_version: '0.36.7-live', remote_version: '0.36.8-live' });
  await fake.resolvePending('check_update', upToDate.value);
  await expect(page.getByTestId('chip-current')).toBeVisible();
  await expect(mainButton(page)).toHaveText('▶ 启动游戏');

  // Now a check is open and the library root goes away: no call, and the old answer is dropped.
  await fake.answer('check_update', { pending: true });
  await fake.emit('install://progress', progress('job-y', { phase: 'cancelled' }));
  await expect.poll(() => fake.pendingCount('check_update')).toBe(1);
  await x.setSettings({ ...installedSettings, library_root: '' });
  await fake.emit('install://progress', progress('job-z', { phase: 'cancelled' }));
  await expect(page.getByTestId('chip-current')).toHaveCount(0);
  const calls = await callCount(fake, 'check_update');
  await fake.resolvePending('check_update', { has_update: true, local_version: '0.36.7-live', remote_version: '0.36.8-live' });
  await expect(page.getByTestId('chip-local')).toHaveText('本地 v0.36.8');
  await expect(page.getByTestId('chip-update')).toHaveCount(0);
  await expect(mainButton(page)).not.toHaveText('↻ 更新游戏');
  expect(await callCount(fake, 'check_update')).toBe(calls);
});

test('a completed job goes 1,500 ms after its complete event, not before', async ({ page }) => {
  await page.clock.install({ time: new Date('2026-03-01T08:00:00') });
  const fake = await openWithFake(page, { script: script({ defaults: { start_repair: { value: 'job-r' } } }) });
  await page.clock.pauseAt(new Date('2026-03-01T08:00:30'));
  await page.getByRole('button', { name: '校验' }).click();
  await expect(panel(page)).toBeVisible();
  expect((await fake.calls('start_repair')).map((c) => c.args)).toEqual([{ channel: 'LIVE' }]);
  await fake.emit('install://progress', progress('job-r', { phase: 'complete' }));
  await expect(panel(page)).toHaveAttribute('data-phase', 'complete');
  await page.clock.runFor(1_400);
  await expect(panel(page)).toBeVisible();
  await page.clock.runFor(200);
  await expect(panel(page)).toHaveCount(0);
  await expect(mainButton(page)).toBeVisible();
});

test('an import from the main card without a library root asks for one; a cancelled dialog does nothing', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({ settings: { ...installedSettings, library_root: '' }, dialogAnswers: [null] }),
  });
  await page.getByRole('button', { name: '导入离线包目录' }).click();
  await expect(page.getByTestId('action-error')).toHaveText('操作失败：请先在【设置】中配置安装根目录');
  expect(await extras(page).dialogCalls()).toEqual([]);
  await extras(page).setSettings(installedSettings);
  await fake.emit('install://progress', progress('job-x', { phase: 'cancelled' }));
  await expect(page.getByRole('button', { name: '校验' })).toBeEnabled();
  await page.getByRole('button', { name: '导入离线包 zip' }).click();
  await expect.poll(async () => (await extras(page).dialogCalls()).length).toBe(1);
  expect((await extras(page).dialogCalls())[0]).toEqual({
    directory: false,
    multiple: false,
    title: '选择离线包 zip',
    filters: [{ name: 'Zip', extensions: ['zip'] }],
  });
  await expect(page.getByTestId('action-error')).toHaveCount(0);
  expect(await callCount(fake, 'start_offline_import')).toBe(0);
});

test('the server figures poll never has two requests open; a hanging one is given up after 15 s', async ({ page }) => {
  await page.clock.install();
  await fakeApi.override({ method: 'GET', path: '/v1/qv/server', hold: true, times: 1 });
  await openWithFake(page, { script: script() });
  const serverCalls = async () => (await fakeApi.log()).filter((e) => e.path === '/v1/qv/server').length;
  await expect.poll(() => fakeApi.held()).toBe(1);
  await page.clock.runFor(14_000);
  expect(await serverCalls()).toBe(1);
  await expect(page.getByTestId('home-tagline')).toHaveText('社区服专用 · 镜像加速 · 一键启动');
  // The client gives the request up at 15 s; the tick at 30 s asks again.
  await page.clock.runFor(16_000);
  await expect.poll(serverCalls).toBe(2);
  await expect(page.getByTestId('home-tagline')).toContainText('2 服务器');
  await fakeApi.release();
});

test('while the settings load the button is blocked without chips; a job left behind has no panel on return', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: script({ answers: { load_settings: [{ pending: true }] }, defaults: { start_repair: { value: 'job-left' } } }),
  });
  await expect.poll(() => fake.pendingCount('load_settings')).toBe(1);
  await expect(mainButton(page)).toHaveText('请先在【设置】中配置代理与镜像');
  await expect(mainButton(page)).toBeDisabled();
  await expect(page.getByTestId('home-chips')).toHaveCount(0);
  expect(await callCount(fake, 'check_update')).toBe(0);
  await fake.resolvePending('load_settings', installedSettings);
  await expect(mainButton(page)).toHaveText('▶ 启动游戏');
  await expect(page.getByTestId('chip-current')).toBeVisible();

  await page.getByRole('button', { name: '校验' }).click();
  await expect(panel(page)).toBeVisible();
  await fake.emit('install://progress', progress('job-left', { phase: 'verifying' }, { file_index: 1, file_count: 9 }));
  await expect(panel(page)).toHaveAttribute('data-phase', 'verifying');
  await page.locator('[data-view-id="servers"]').click();
  await page.locator('[data-view-id="home"]').click();
  await expect(panel(page)).toHaveCount(0);
  await expect(mainButton(page)).toHaveText('▶ 启动游戏');
  await expect(mainButton(page)).toBeEnabled();
  expect(await callCount(fake, 'cancel_install')).toBe(0);
});
