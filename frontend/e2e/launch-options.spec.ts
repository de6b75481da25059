import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { installedSettings, script } from './fixtures';
import { openWithFake, screenshotPath } from './support';
import type { FakeAnswer } from './support';

const catalog = {
  categories: [
    { id: 'display', label_zh: '显示' },
    { id: 'perf', label_zh: '性能' },
  ],
  entries: [
    {
      id: 'resolution',
      category: 'display',
      default_enabled: false,
      default_value: { type: 'int_pair', value: [1920, 1080] },
      label_zh: '强制分辨率',
      description_zh: '以启动项设置游戏内分辨率。\n必要时请先在显卡驱动中添加。',
      risk: 'caution',
      conflicts_with: [],
      kind: { type: 'int_pair', x_flag: '-w', y_flag: '-h' },
    },
    {
      id: 'fps_max',
      category: 'perf',
      default_enabled: false,
      default_value: { type: 'int', value: 0 },
      label_zh: '帧率上限',
      description_zh: '<b>0</b> 表示不限',
      risk: 'none',
      conflicts_with: [],
      kind: { type: 'int', flag: '+fps_max', min: 0, max: 300 },
    },
    {
      id: 'fast',
      category: 'perf',
      default_enabled: true,
      default_value: null,
      label_zh: '快速启动',
      description_zh: '跳过片头',
      risk: 'danger',
      conflicts_with: [],
      kind: { type: 'toggle', args: ['-novid', '-nointro'], is_combo: true },
    },
  ],
};

const ok = (value: unknown): FakeAnswer => ({ value });

async function openLaunchOptions(page: Page, stored: unknown = null, defaults: Record<string, FakeAnswer> = {}) {
  await page.clock.install({ time: new Date('2026-03-01T08:00:00') });
  const fake = await openWithFake(page, {
    script: script({
      settings: { ...installedSettings, launch_option_selection: stored },
      defaults: {
        get_launch_option_catalog: ok(catalog),
        compose_launch_args_cmd: ok(['-novid', '-nointro']),
        validate_launch_args_cmd: ok([]),
        ...defaults,
      },
    }),
  });
  await page.clock.pauseAt(new Date('2026-03-01T08:00:30'));
  await expect(page.getByTestId('home-view')).toBeVisible();
  const before = (await fake.calls('save_settings')).length;
  await page.locator('[data-view-id="launch_options"]').click();
  await expect(page.getByTestId('launch-options-view')).toBeVisible();
  const saves = async () => (await fake.calls('save_settings')).slice(before).map((c) => (c.args.settings as Record<string, unknown>).launch_option_selection);
  return { fake, saves };
}

const option = (page: Page, id: string) => page.locator(`[data-testid="launch-option"][data-option-id="${id}"]`);

// Lets React render what the last replies set (its scheduler posts messages, which the fake clock leaves alone).
const settle = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<void>((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      }),
  );

test('opening with no stored selection shows the defaults and saves {"items":{}} once, 300 ms later', async ({ page }) => {
  const { saves } = await openLaunchOptions(page);
  await expect(option(page, 'fast')).toHaveAttribute('data-enabled', 'true');
  await expect(option(page, 'fps_max')).toHaveAttribute('data-enabled', 'false');
  await expect(option(page, 'fast')).toContainText('组合');
  await expect(option(page, 'resolution')).toContainText('需注意');
  await expect(page.getByTestId('launch-args-preview')).toHaveText('-novid -nointro');
  await page.clock.runFor(250);
  expect(await saves()).toEqual([]);
  await page.clock.runFor(60);
  await expect.poll(saves).toEqual([{ items: {} }]);
  await page.clock.runFor(2000);
  expect(await saves()).toEqual([{ items: {} }]);
  await page.screenshot({ path: screenshotPath('launch-options') });
});

test('a stored selection is saved once unchanged; the first toggle stores the defaults; a burst is saved once', async ({ page }) => {
  const stored = { items: { fast: { enabled: false, value: null } } };
  const { fake, saves } = await openLaunchOptions(page, stored);
  await expect(option(page, 'fast')).toHaveAttribute('data-enabled', 'false');
  await page.clock.runFor(310);
  await expect.poll(saves).toEqual([stored]);

  await option(page, 'fps_max').getByRole('checkbox').check();
  const field = option(page, 'fps_max').getByTestId('option-number');
  await expect(field).toHaveValue('0');
  await page.clock.runFor(100);
  await field.fill('144');
  await page.clock.runFor(100);
  await field.fill('400');
  await page.clock.runFor(299);
  expect(await saves()).toHaveLength(1);
  await page.clock.runFor(10);
  await expect.poll(async () => (await saves()).length).toBe(2);
  expect((await saves())[1]).toEqual({
    items: { ...stored.items, fps_max: { enabled: true, value: { type: 'int', value: 400 } } },
  });
  // Every change was composed with the selection as it stood.
  const composed = (await fake.calls('compose_launch_args_cmd')).map((c) => c.args.selection);
  expect(composed.at(-3)).toEqual({ items: { ...stored.items, fps_max: { enabled: true, value: { type: 'int', value: 0 } } } });

  // A cleared field sends 0 and shows 0.
  await field.fill('');
  await expect(field).toHaveValue('0');
  await page.clock.runFor(310);
  await expect.poll(async () => (await saves()).at(-1)).toEqual({
    items: { ...stored.items, fps_max: { enabled: true, value: { type: 'int', value: 0 } } },
  });
});

test('leaving within 300 ms of a change sends that save at once, and only once; "恢复默认" saves {"items":{}}', async ({ page }) => {
  const stored = { items: { fps_max: { enabled: true, value: { type: 'int', value: 60 } } } };
  const { saves } = await openLaunchOptions(page, stored);
  await page.clock.runFor(310);
  await expect.poll(saves).toEqual([stored]);
  await page.getByRole('button', { name: '恢复默认' }).click();
  await page.clock.runFor(310);
  await expect.poll(saves).toEqual([stored, { items: {} }]);
  await expect(option(page, 'fps_max')).toHaveAttribute('data-enabled', 'false');

  await option(page, 'resolution').getByRole('checkbox').check();
  await page.clock.runFor(200);
  await page.locator('[data-view-id="settings"]').click();
  await expect(page.getByTestId('launch-options-view')).toHaveCount(0);
  // Sent on leaving, with the clock still short of the 300 ms.
  const resolution = { items: { resolution: { enabled: true, value: { type: 'int_pair', value: [1920, 1080] } } } };
  await expect.poll(saves).toEqual([stored, { items: {} }, resolution]);
  await page.clock.runFor(1000);
  expect(await saves()).toEqual([stored, { items: {} }, resolution]);
});

test('only the pair of the latest selection updates the preview and the warnings', async ({ page }) => {
  const { fake } = await openLaunchOptions(page);
  await expect(page.getByTestId('launch-args-preview')).toHaveText('-novid -nointro');
  await fake.answer('compose_launch_args_cmd', { value: ['-old'], delayMs: 200 }, ok(['-new']));
  await fake.answer('validate_launch_args_cmd', { value: [{ severity: 'danger', message_zh: '旧', related_option_ids: [] }], delayMs: 200 }, ok([
    { severity: 'caution', message_zh: '非原生分辨率', related_option_ids: ['resolution'] },
    { severity: 'danger', message_zh: '冲突', related_option_ids: [] },
  ]));
  await option(page, 'fps_max').getByRole('checkbox').check();
  await option(page, 'resolution').getByRole('checkbox').check();
  await expect(page.getByTestId('launch-args-preview')).toHaveText('-new');
  await expect(page.getByText('警告 (2)')).toBeVisible();
  await page.clock.runFor(250);
  await settle(page);
  await settle(page);
  expect(await page.getByTestId('launch-args-preview').textContent()).toBe('-new');
  await expect(page.getByTestId('launch-issue')).toHaveText(['⚠ 非原生分辨率', '⚠ 冲突']);
  await expect(page.getByTestId('launch-issue').nth(1)).toHaveAttribute('data-severity', 'danger');

  // A failed pair keeps both lists.
  await fake.answer('compose_launch_args_cmd', { error: { kind: 'other', message: 'bad' } });
  await option(page, 'fps_max').getByRole('checkbox').uncheck();
  await expect.poll(async () => (await fake.calls('validate_launch_args_cmd')).length).toBeGreaterThan(3);
  await settle(page);
  await expect(page.getByTestId('launch-args-preview')).toHaveText('-new');
  await expect(page.getByTestId('launch-issue')).toHaveCount(2);
});

test('resolution presets, a custom width, and the detail popover', async ({ page }) => {
  const { saves } = await openLaunchOptions(page, { items: { resolution: { enabled: true, value: null } } });
  const card = option(page, 'resolution');
  await expect(card.locator('[data-testid="resolution-preset"][data-active="true"]')).toHaveText('1920×1080 (1K)');
  await expect(card.getByTestId('resolution-note')).toHaveText('已匹配预设');
  await card.getByRole('button', { name: '1024×768 (4:3)' }).click();
  await page.clock.runFor(310);
  await expect.poll(async () => (await saves()).at(-1)).toEqual({
    items: { resolution: { enabled: true, value: { type: 'int_pair', value: [1024, 768] } } },
  });
  await card.getByTestId('resolution-width').fill('1111');
  await expect(card.getByTestId('resolution-note')).toHaveText('自定义');
  await expect(card.locator('[data-testid="resolution-preset"][data-active="true"]')).toHaveCount(0);

  await option(page, 'fps_max').click({ button: 'right', position: { x: 20, y: 10 } });
  const detail = page.getByTestId('launch-option-detail');
  await expect(detail).toHaveAttribute('data-option-id', 'fps_max');
  // Catalog texts are text: the markup in the description is shown as typed.
  await expect(detail).toContainText('<b>0</b> 表示不限');
  await expect(detail).toContainText('+fps_max <0-300>');
  await expect(detail).toContainText('id: fps_max');
  // Right of the open popover, which covers the left part of this card.
  const box = await option(page, 'fast').boundingBox();
  await option(page, 'fast').click({ button: 'right', position: { x: (box?.width ?? 500) - 20, y: 10 } });
  await expect(detail).toHaveAttribute('data-option-id', 'fast');
  await expect(detail).toContainText('高风险');
  await detail.click();
  await expect(detail).toBeVisible();
  await page.screenshot({ path: screenshotPath('launch-options-detail') });
  await page.keyboard.press('Escape');
  await expect(detail).toHaveCount(0);
});

test('a failed catalog keeps the loading text and logs it', async ({ page }) => {
  const logged: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') logged.push(m.text());
  });
  await openWithFake(page, {
    script: script({ defaults: { get_launch_option_catalog: { error: { kind: 'other', message: 'x' } } } }),
  });
  await expect(page.getByTestId('home-view')).toBeVisible();
  await page.locator('[data-view-id="launch_options"]').click();
  await expect(page.getByTestId('launch-options-loading')).toHaveText('加载启动项目录中…');
  await expect.poll(() => logged.some((t) => t.includes('get_launch_option_catalog failed'))).toBe(true);
  await expect(page.getByTestId('launch-options-loading')).toBeVisible();
});

