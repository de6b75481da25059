import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { installedSettings, script } from './fixtures';
import { openWithFake, screenshotPath } from './support';
import type { FakeAnswer } from './support';

const ok = (value: unknown): FakeAnswer => ({ value });
const pathOk = ok({ ok: true, normalized: '', errors: [], warnings: [] });

async function openSettings(page: Page, stored: Record<string, unknown> = {}, defaults: Record<string, FakeAnswer> = {}) {
  await page.clock.install({ time: new Date('2026-03-01T08:00:00') });
  const fake = await openWithFake(page, {
    script: script({
      settings: { ...installedSettings, ...stored },
      defaults: { validate_install_path: pathOk, set_proxy_mode: ok(null), ...defaults },
    }),
  });
  await page.clock.pauseAt(new Date('2026-03-01T08:00:30'));
  await expect(page.getByTestId('home-view')).toBeVisible();
  const before = (await fake.calls()).length;
  await page.locator('[data-view-id="settings"]').click();
  await expect(page.getByTestId('settings-view')).toBeVisible();
  // What the view sent: the proxy switches and the saved settings, in order.
  const sent = async () =>
    (await fake.calls())
      .slice(before)
      .filter((c) => c.cmd === 'set_proxy_mode' || c.cmd === 'save_settings')
      .map((c) => (c.cmd === 'set_proxy_mode' ? { mode: c.args.mode } : (c.args.settings as Record<string, unknown>)));
  return { fake, sent };
}

/** Answers the oldest held save as the back end would: it stores what was sent. */
const finishSave = (page: Page, stored: unknown) =>
  page.evaluate((s) => {
    const f = window.__QHV_FAKE__ as unknown as { settings: unknown; resolvePending(c: string, v: unknown): void };
    f.settings = s;
    f.resolvePending('save_settings', null);
  }, stored);

test('a stored root with backslashes is shown and saved once with forward slashes; nothing detected', async ({ page }) => {
  const { fake, sent } = await openSettings(page, { library_root: 'D:\\Games\\Vorn' });
  await expect(page.getByTestId('library-root')).toHaveValue('D:/Games/Vorn');
  await expect(page.getByText('实际安装目录：D:/Games/Vorn/QHV Library/<频道>/')).toBeVisible();
  await expect(page.getByTestId('no-detected-install')).toHaveText('未检测到已有安装，请手动填写。');
  await page.clock.runFor(390);
  expect(await sent()).toEqual([]);
  await page.clock.runFor(20);
  await expect.poll(sent).toEqual([{ ...installedSettings, library_root: 'D:/Games/Vorn' }]);
  await expect(page.getByTestId('settings-saved')).toHaveText('已自动保存 ✓');
  await page.clock.runFor(2000);
  expect(await sent()).toHaveLength(1);
  expect((await fake.calls('validate_install_path')).map((c) => c.args.path)).toEqual(['D:/Games/Vorn']);
  await page.screenshot({ path: screenshotPath('settings') });
});

test('a typed custom proxy is switched with its trimmed URL, then saved, 400 ms after the last key', async ({ page }) => {
  const { sent } = await openSettings(page);
  await page.getByRole('button', { name: '自定义' }).click();
  const url = page.getByTestId('proxy-url');
  await page.clock.runFor(300);
  await url.fill(' http://127.0.0.1:78');
  await page.clock.runFor(300);
  await url.fill(' http://127.0.0.1:7890 ');
  await page.clock.runFor(390);
  expect(await sent()).toEqual([]);
  await page.clock.runFor(20);
  const mode = { kind: 'custom', url: 'http://127.0.0.1:7890' };
  await expect.poll(sent).toEqual([{ mode }, { ...installedSettings, proxy_mode: mode }]);
});

test('a refused proxy shows the message and stores nothing of that save', async ({ page }) => {
  const message = '网络错误: 代理 URL 无效: relative URL without a base';
  const { sent, fake } = await openSettings(page, {}, { set_proxy_mode: { error: { kind: 'http', message } } });
  await page.getByRole('button', { name: '自定义' }).click();
  await page.getByTestId('proxy-url').fill('nope');
  await page.getByRole('button', { name: '完整校验' }).click();
  await page.clock.runFor(410);
  await expect(page.getByTestId('settings-save-error')).toHaveText(`保存失败：${message}`);
  expect(await sent()).toEqual([{ mode: { kind: 'custom', url: 'nope' } }]);
  expect(await fake.settings()).toEqual(installedSettings);
  await expect(page.getByTestId('proxy-url')).toHaveValue('nope');
});

test('an edit of the mirror\'s surrounding spaces saves nothing; the test sends the trimmed domain or null', async ({ page }) => {
  const { sent, fake } = await openSettings(page, {}, {
    test_proxy: ok({ ok: false, status: null, latency_ms: 12, error: null }),
  });
  const mirror = page.getByTestId('mirror-domain');
  await mirror.fill(`  ${installedSettings.mirror_domain}  `);
  await page.clock.runFor(1000);
  expect(await sent()).toEqual([]);

  await page.getByRole('button', { name: '测试连通性' }).click();
  await expect(page.getByTestId('proxy-test-result')).toHaveText('失败：未知错误 (12 ms)');
  await mirror.fill('   ');
  await page.getByRole('button', { name: '测试连通性' }).click();
  await expect.poll(async () => (await fake.calls('test_proxy')).length).toBe(2);
  expect((await fake.calls('test_proxy')).map((c) => c.args)).toEqual([
    { overrideDomain: installedSettings.mirror_domain },
    { overrideDomain: null },
  ]);
  await fake.answer('test_proxy', { error: { kind: 'other', message: '坏了' } });
  await page.getByRole('button', { name: '测试连通性' }).click();
  await expect(page.getByTestId('proxy-test-result')).toHaveText('失败：坏了 (0 ms)');
});

test('saves run one at a time, each with its own edit, and an answer never reverts a newer edit', async ({ page }) => {
  const { sent, fake } = await openSettings(page, {}, { save_settings: { pending: true } });
  const slider = page.getByTestId('concurrent-downloads');
  await slider.fill('8');
  await page.clock.runFor(410);
  await expect.poll(async () => fake.pendingCount('save_settings')).toBe(1);
  await slider.fill('12');
  await page.clock.runFor(410);
  // The second save waits for the first.
  expect(await fake.pendingCount('save_settings')).toBe(1);
  await expect(page.getByText('保存中…')).toBeVisible();

  const first = { ...installedSettings, concurrent_downloads: 8 };
  await finishSave(page, first);
  await expect.poll(async () => fake.pendingCount('save_settings')).toBe(1);
  await expect(slider).toHaveValue('12');
  await fake.resolvePending('save_settings', null);
  await expect(page.getByTestId('settings-saved')).toBeVisible();
  await expect(slider).toHaveValue('12');
  expect(await sent()).toEqual([first, { ...installedSettings, concurrent_downloads: 12 }]);
  await page.clock.runFor(2000);
  expect(await sent()).toHaveLength(2);
});

test('"重置" drops an edit that was not saved, and a queued save with it', async ({ page }) => {
  const { sent, fake } = await openSettings(page, {}, { save_settings: { pending: true } });
  const slider = page.getByTestId('concurrent-downloads');
  await slider.fill('8');
  await page.clock.runFor(410);
  await expect.poll(async () => fake.pendingCount('save_settings')).toBe(1);
  await slider.fill('12');
  await page.clock.runFor(410);
  await page.getByRole('button', { name: '重置' }).click();
  await expect(page.getByRole('button', { name: '重置中…' })).toBeDisabled();
  await finishSave(page, { ...installedSettings, concurrent_downloads: 8 });
  await expect(page.getByRole('button', { name: '重置' })).toBeEnabled();
  await expect(slider).toHaveValue('8');
  await page.clock.runFor(2000);
  expect((await sent()).map((s) => (s as { concurrent_downloads?: number }).concurrent_downloads)).toEqual([8]);
});

test('a detected install fills the choice list; a path error blocks the save until it is fixed', async ({ page }) => {
  const { sent, fake } = await openSettings(page, {}, {
    detect_existing_qhv: ok([
      { source: 'registry', path: 'E:\\Games\\QHV Library\\LIVE', channel: 'LIVE', version: null, has_game: true },
    ]),
  });
  const choice = page.getByTestId('location-choice');
  await expect(choice.locator('option')).toHaveText(['E:/Games · LIVE · 已检测到的官方安装', '自定义位置…']);
  await expect(choice).toHaveValue('__custom__');
  await fake.answer('validate_install_path', ok({ ok: false, normalized: '', errors: ['不能包含中文'], warnings: ['磁盘较慢'] }));
  await page.getByTestId('library-root').fill('D:/游戏');
  await page.clock.runFor(210);
  await expect(page.getByTestId('path-error')).toHaveText('✗ 不能包含中文');
  await expect(page.getByTestId('path-warning')).toHaveText('⚠ 磁盘较慢');
  await page.clock.runFor(1000);
  expect(await sent()).toEqual([]);

  await page.getByTestId('library-root').fill('e:/games');
  await page.clock.runFor(210);
  await expect(page.getByTestId('path-error')).toHaveCount(0);
  await page.clock.runFor(410);
  await expect.poll(sent).toEqual([{ ...installedSettings, library_root: 'e:/games' }]);
  await expect(choice).toHaveValue('E:/Games');
});

test('leaving within 400 ms of an edit switches the proxy first and then saves; the late answers touch no view', async ({ page }) => {
  const { sent, fake } = await openSettings(page, {}, { set_proxy_mode: { pending: true } });
  await page.getByRole('button', { name: '系统代理' }).click();
  await page.getByTestId('mirror-domain').fill('cdn.example.cn');
  await page.clock.runFor(200);
  await page.locator('[data-view-id="home"]').click();
  await expect(page.getByTestId('settings-view')).toHaveCount(0);
  await expect.poll(sent).toEqual([{ mode: { kind: 'system' } }]);
  expect(await fake.pendingCount('save_settings')).toBe(0);
  await fake.resolvePending('set_proxy_mode', null);
  const saved = { ...installedSettings, proxy_mode: { kind: 'system' }, mirror_domain: 'cdn.example.cn' };
  await expect.poll(sent).toEqual([{ mode: { kind: 'system' } }, saved]);
  await page.clock.runFor(1000);
  expect(await sent()).toHaveLength(2);

  // Back on the view, the stored values are shown; the left view's save marks are gone with it.
  await page.locator('[data-view-id="settings"]').click();
  await expect(page.getByTestId('mirror-domain')).toHaveValue('cdn.example.cn');
  await expect(page.getByRole('button', { name: '系统代理' })).toHaveAttribute('data-active', 'true');
  await expect(page.getByTestId('settings-saved')).toHaveCount(0);
  await page.clock.runFor(1000);
  expect(await sent()).toHaveLength(2);
});

test('every text field of the view shows the blue border and ring while focused', async ({ page }) => {
  await openSettings(page, { proxy_mode: { kind: 'custom', url: 'http://127.0.0.1:7890' } });
  for (const id of ['proxy-url', 'mirror-domain', 'library-root']) {
    const field = page.getByTestId(id);
    await field.focus();
    // The fake clock holds the 0.12 s transition: run it to its end.
    await page.clock.runFor(200);
    await expect(field).toHaveCSS('border-top-color', 'rgb(91, 141, 239)');
    await expect(field).toHaveCSS('box-shadow', 'rgba(91, 141, 239, 0.18) 0px 0px 0px 2px');
  }
});

test('the options of a drop-down list are drawn on the dark theme, readable', async ({ page }) => {
  await openSettings(page, {}, {
    detect_existing_qhv: ok([{ source: 'registry', path: 'E:\\Games\\QHV Library\\LIVE', channel: 'LIVE', version: null, has_game: true }]),
  });
  const options = page.getByTestId('location-choice').locator('option');
  await expect(options).toHaveCount(2);
  const colours = await options.evaluateAll((all) =>
    all.map((o) => {
      const style = getComputedStyle(o);
      return { text: style.color, back: style.backgroundColor };
    }),
  );
  const rgba = (css: string) => {
    const [r = 0, g = 0, b = 0, a = 1] = (css.match(/[\d.]+/g) ?? []).map(Number);
    return { r, g, b, a };
  };
  const luminance = ({ r, g, b }: { r: number; g: number; b: number }) => {
    const lin = (c: number) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  for (const { text, back } of colours) {
    const bg = rgba(back);
    const fg = rgba(text);
    // An opaque dark box: the list never shows the system's light one through it.
    expect(bg.a).toBe(1);
    expect(luminance(bg)).toBeLessThan(0.05);
    const over = { r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a), b: fg.b * fg.a + bg.b * (1 - fg.a) };
    expect((luminance(over) + 0.05) / (luminance(bg) + 0.05)).toBeGreaterThan(7);
  }
});
