// The config sync view on the fake bridge: the entry step, the compare tab and
// its copies, the apply preview, the backups tab and the community tab's
// place in the view.

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { script } from './fixtures';
import { fakeApi, openWithFake, screenshotPath } from './support';
import type { FakeAnswer, FakeHandle } from './support';

type Entry = [key: string, label: string, section: string, vorn: string | string[] | null, qv: string | string[] | null];

// A value list of two or more is a conflict in that game; null is an absent key.
const rows: Entry[] = [
  ['mouse_sensitivity', '鼠标灵敏度', 'mouse_keyboard', '2.0', '3.5'],
  ['mouse_zoomed_sensitivity_scalar_0', 'ADS 鼠标灵敏度倍率', 'mouse_keyboard', ['1', '1.2'], null],
  ['cl_fovScale', '视野（FOV）', 'fov', '1.0', '1'],
  ['gamepad_aim_speed', '视线灵敏度', 'controller', '4', '4'],
  ['gamepad_look_curve', '基础响应曲线', 'controller', null, '2'],
];

function snapshot(game: 'vorn' | 'qv', detected: boolean, files = 2) {
  return {
    game,
    detected,
    root_path: `/home/player/Saved Games/Morvane/${game === 'vorn' ? 'Vorn' : 'Vorn_fnf'}`,
    files: detected ? Array.from({ length: files }, (_, i) => ({ path: `f${i}`, sha256: 'ab', size: 10 })) : [],
    entries: rows.map(([key, label, section, vorn, qv]) => {
      const raw = game === 'vorn' ? vorn : qv;
      const values = raw === null ? [] : Array.isArray(raw) ? raw : [raw];
      return {
        key,
        label,
        section,
        present: detected && values.length > 0,
        value: detected && values.length === 1 ? values[0] : null,
        values: detected ? values : [],
        locations: detected && values.length > 0 ? ['local/settings.cfg'] : [],
        conflict: detected && values.length > 1,
      };
    }),
  };
}

const comparison = (vorn = true, qv = true) => ({ vorn: snapshot('vorn', vorn), qv: snapshot('qv', qv) });

const item = (key: string, label: string, desired: string, current: string[], status: string) => ({
  key,
  label,
  section: 'mouse_keyboard',
  desired,
  current_values: current,
  status,
});

function target(game: 'vorn' | 'qv', counts: [number, number, number, number], items: ReturnType<typeof item>[]) {
  const [replace, unchanged, missing, conflict] = counts;
  return {
    game,
    files: [{ path: `/saved/${game}/local/settings.cfg`, sha256: `${game}-sha`, size: 120 }],
    replace_count: replace,
    unchanged_count: unchanged,
    missing_count: missing,
    conflict_count: conflict,
    items,
  };
}

const toQv = {
  content_sha256: 'c0ffee',
  selected_keys: ['mouse_sensitivity', 'cl_fovScale', 'gamepad_aim_speed'],
  targets: [
    target('qv', [2, 1, 0, 1], [
      item('mouse_sensitivity', '鼠标灵敏度', '2.0', ['3.5', '3.6'], 'replace'),
      item('cl_fovScale', '视野（FOV）', '1.0', ['1'], 'replace'),
      item('gamepad_aim_speed', '视线灵敏度', '4', ['4'], 'unchanged'),
    ]),
  ],
};

const record = (id: string, game: 'vorn' | 'qv', label: string, source: string, at: string, sizes: number[]) => ({
  id,
  game,
  created_at_ms: new Date(at).getTime(),
  label,
  operation_source: source,
  files: sizes.map((size, i) => ({ relative_path: `f${i}`, sha256: 'ab', size })),
  total_size: sizes.reduce((a, b) => a + b, 0),
});

// Each test walks a whole operation through the view: give it room on a busy machine.
test.describe.configure({ timeout: 60_000 });

const ok = (value: unknown): FakeAnswer => ({ value });
const refuse = (message: string): FakeAnswer => ({ error: { kind: 'other', message } });

async function openSync(page: Page, defaults: Record<string, FakeAnswer> = {}, answers: Record<string, FakeAnswer[]> = {}) {
  const fake = await openWithFake(page, {
    script: script({
      defaults: { scan_game_configs: ok(comparison()), list_game_config_backups: ok([]), ...defaults },
      answers,
    }),
  });
  await expect(page.getByTestId('home-view')).toBeVisible();
  await page.locator('[data-view-id="config_sync"]').click();
  return fake;
}

const notice = (page: Page) => page.getByTestId('notice');
const modal = (page: Page) => page.getByRole('dialog', { name: '应用预览' });
const row = (page: Page, key: string) => page.locator(`[data-testid="compare-row"][data-key="${key}"]`);
const count = async (fake: FakeHandle, cmd: string) => (await fake.calls(cmd)).length;

/** Records every confirmation question and answers them from a list, in order. */
function answerConfirms(page: Page, answers: boolean[]) {
  const asked: string[] = [];
  page.on('dialog', (dialog) => {
    asked.push(dialog.message());
    void (answers.shift() ? dialog.accept() : dialog.dismiss());
  });
  return asked;
}

test('the compare table shows both games side by side with one status per key', async ({ page }) => {
  const fake = await openSync(page);
  await expect(page.getByTestId('compare-tab')).toBeVisible();
  expect((await fake.calls('list_game_config_backups')).map((c) => c.args)).toEqual([{}]);
  const cards = page.getByTestId('snapshot-card');
  await expect(cards.getByTestId('snapshot-badge')).toHaveText(['已检测 · 2 个文件', '已检测 · 2 个文件']);
  await expect(page.getByText('/home/player/Saved Games/Morvane/Vorn_fnf')).toHaveAttribute(
    'title',
    '/home/player/Saved Games/Morvane/Vorn_fnf',
  );

  const expected: [string, string, string, string][] = [
    ['mouse_sensitivity', '2.0', '3.5', '不同'],
    ['mouse_zoomed_sensitivity_scalar_0', '多值冲突 (2)', '—', '冲突'],
    ['cl_fovScale', '1.0', '1', '不同'],
    ['gamepad_aim_speed', '4', '4', '相同'],
    ['gamepad_look_curve', '—', '2', '缺失'],
  ];
  await expect(page.getByTestId('compare-row')).toHaveCount(expected.length);
  for (const [key, vorn, qv, status] of expected) {
    await expect(row(page, key).getByTestId('value-vorn')).toHaveText(vorn);
    await expect(row(page, key).getByTestId('value-qv')).toHaveText(qv);
    await expect(row(page, key).getByTestId('compare-status')).toHaveText(status);
  }
  await expect(row(page, 'mouse_zoomed_sensitivity_scalar_0').getByTestId('value-vorn').locator('span')).toHaveAttribute(
    'title',
    '1, 1.2',
  );
  await expect(row(page, 'cl_fovScale')).toContainText('FOV视野（FOV）');
  await page.screenshot({ path: screenshotPath('config-sync-compare') });

  await page.getByRole('button', { name: '手柄', exact: true }).click();
  await expect(page.getByTestId('compare-row')).toHaveCount(2);
  await expect(page.getByRole('button', { name: '手柄', exact: true })).toHaveAttribute('aria-pressed', 'true');
  // The tab bar switches without a command.
  const before = (await fake.calls()).length;
  await page.getByRole('navigation', { name: '配置同步功能' }).getByRole('button', { name: '本地备份' }).click();
  await expect(page.getByTestId('backups-tab')).toBeVisible();
  await page.getByRole('navigation', { name: '配置同步功能' }).getByRole('button', { name: '本机对比' }).click();
  await expect(page.getByRole('button', { name: '全部' })).toHaveAttribute('aria-pressed', 'true');
  expect((await fake.calls()).length).toBe(before);
});

test('"Vorn → QV" previews the present single-valued keys and the confirm sends the preview back unchanged', async ({ page }) => {
  const content = 'mouse_sensitivity "2.0"\ncl_fovScale "1.0"\ngamepad_aim_speed "4"';
  const fake = await openSync(page, {
    generate_game_config_content: ok({
      source_game: 'vorn',
      content,
      keys: toQv.selected_keys,
      has_mouse: true,
      has_controller: true,
      has_fov: true,
    }),
    preview_game_config_apply: ok(toQv),
    apply_game_config: ok({ targets: [{ game: 'qv', replaced: 2, unchanged: 1, missing: 0, backup_id: 'qv-1' }] }),
  });
  await page.getByRole('button', { name: 'Vorn → QV' }).click();
  await expect(modal(page)).toBeVisible();
  expect((await fake.calls('generate_game_config_content')).map((c) => c.args)).toEqual([
    { sourceGame: 'vorn', selectedKeys: ['mouse_sensitivity', 'cl_fovScale', 'gamepad_aim_speed'] },
  ]);
  expect((await fake.calls('preview_game_config_apply')).map((c) => c.args)).toEqual([
    { content, selectedKeys: toQv.selected_keys, targetGames: ['qv'] },
  ]);

  const box = modal(page).getByTestId('preview-target');
  await expect(box).toHaveCount(1);
  await expect(box).toContainText('QV');
  await expect(box.getByTestId('preview-count')).toHaveText(['2将替换', '1值相同', '0字段缺失', '1目标冲突']);
  await expect(box.getByTestId('preview-current')).toHaveText(['3.5 / 3.6', '1', '4']);
  await expect(box.getByTestId('preview-desired')).toHaveText(['2.0', '1.0', '4']);
  await expect(box.getByText('鼠标灵敏度')).toHaveAttribute('title', 'mouse_sensitivity');
  await page.screenshot({ path: screenshotPath('config-sync-apply-preview') });

  // Outside clicks and Escape do not leave the modal.
  await page.mouse.click(5, 5);
  await page.keyboard.press('Escape');
  await expect(modal(page)).toBeVisible();

  const scans = await count(fake, 'scan_game_configs');
  const lists = await count(fake, 'list_game_config_backups');
  await modal(page).getByRole('button', { name: '确认替换 2 项' }).click();
  await expect(notice(page)).toHaveText('应用完成。QV：替换 2，跳过 1，缺失 0');
  await expect(notice(page)).toHaveAttribute('data-kind', 'success');
  await expect(modal(page)).toHaveCount(0);
  expect((await fake.calls('apply_game_config')).map((c) => c.args)).toEqual([
    {
      request: {
        content,
        selected_keys: toQv.selected_keys,
        target_games: ['qv'],
        expected_preview: toQv,
        source_label: 'Vorn → QV',
      },
    },
  ]);
  expect(await count(fake, 'scan_game_configs')).toBe(scans + 1);
  expect(await count(fake, 'list_game_config_backups')).toBe(lists + 1);
});

test('under the FOV filter "QV → Vorn" sends only its FOV keys; "没有可生成的配置项" opens no preview', async ({ page }) => {
  const fake = await openSync(page, { generate_game_config_content: refuse('没有可生成的配置项') });
  await page.getByRole('button', { name: 'FOV', exact: true }).click();
  await expect(page.getByTestId('compare-row')).toHaveCount(1);
  await page.getByRole('button', { name: 'QV → Vorn' }).click();
  await expect(notice(page)).toHaveText('没有可生成的配置项');
  await expect(notice(page)).toHaveAttribute('data-kind', 'error');
  expect((await fake.calls('generate_game_config_content')).map((c) => c.args)).toEqual([
    { sourceGame: 'qv', selectedKeys: ['cl_fovScale'] },
  ]);
  expect(await count(fake, 'preview_game_config_apply')).toBe(0);
  await expect(modal(page)).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'QV → Vorn' })).toBeEnabled();
});

test('a stale apply keeps the modal with its old preview, shows the refusal and retries nothing', async ({ page }) => {
  const toVorn = { ...toQv, targets: [target('vorn', [1, 0, 0, 0], [item('gamepad_look_curve', '基础响应曲线', '2', [], 'replace')])] };
  const fake = await openSync(page, {
    generate_game_config_content: ok({
      source_game: 'qv',
      content: 'gamepad_look_curve "2"',
      keys: ['gamepad_look_curve'],
      has_mouse: false,
      has_controller: true,
      has_fov: false,
    }),
    preview_game_config_apply: ok(toVorn),
    apply_game_config: refuse('Vorn 配置文件已变化，请重新预览'),
  });
  await page.getByRole('button', { name: '手柄', exact: true }).click();
  await page.getByRole('button', { name: 'QV → Vorn' }).click();
  expect((await fake.calls('generate_game_config_content')).map((c) => c.args.selectedKeys)).toEqual([
    ['gamepad_aim_speed', 'gamepad_look_curve'],
  ]);
  await expect(modal(page).getByTestId('preview-current')).toHaveText('—');
  const scans = await count(fake, 'scan_game_configs');
  await modal(page).getByRole('button', { name: '确认替换 1 项' }).click();
  await expect(notice(page)).toHaveText('Vorn 配置文件已变化，请重新预览');
  await expect(modal(page)).toBeVisible();
  await expect(modal(page).getByRole('button', { name: '确认替换 1 项' })).toBeEnabled();
  await expect(modal(page).getByTestId('preview-desired')).toHaveText('2');
  const applies = await fake.calls('apply_game_config');
  expect(applies).toHaveLength(1);
  expect((applies[0]?.args.request as { source_label: string }).source_label).toBe('QV → Vorn');
  expect(await count(fake, 'preview_game_config_apply')).toBe(1);
  expect(await count(fake, 'scan_game_configs')).toBe(scans);

  await modal(page).getByRole('button', { name: '取消' }).click();
  await expect(modal(page)).toHaveCount(0);
  expect(await count(fake, 'apply_game_config')).toBe(1);
});

test('the confirm button: disabled with nothing to replace, the sum of both targets, "应用中…" while it runs', async ({ page }) => {
  const nothing = { ...toQv, targets: [target('qv', [0, 2, 1, 0], [item('mouse_sensitivity', '鼠标灵敏度', '1', ['1'], 'unchanged')])] };
  const both = {
    ...toQv,
    targets: [
      target('vorn', [1, 0, 0, 0], [item('mouse_sensitivity', '鼠标灵敏度', '1', ['2'], 'replace')]),
      target('qv', [2, 0, 0, 0], [item('mouse_sensitivity', '鼠标灵敏度', '1', ['3'], 'replace')]),
    ],
  };
  const generated = ok({ source_game: 'vorn', content: 'x "1"', keys: ['x'], has_mouse: true, has_controller: false, has_fov: false });
  const fake = await openSync(
    page,
    { generate_game_config_content: generated },
    { preview_game_config_apply: [ok(nothing), ok(both)], apply_game_config: [{ pending: true }] },
  );
  await page.getByRole('button', { name: 'Vorn → QV' }).click();
  const confirm = modal(page).getByRole('button').last();
  await expect(confirm).toHaveText('没有需要替换的值');
  await expect(confirm).toBeDisabled();
  await modal(page).getByRole('button', { name: '取消' }).click();
  await expect(modal(page)).toHaveCount(0);

  await page.getByRole('button', { name: 'Vorn → QV' }).click();
  await expect(modal(page).getByTestId('preview-target')).toHaveCount(2);
  await expect(confirm).toHaveText('确认替换 3 项');
  await confirm.click();
  await expect(confirm).toHaveText('应用中…');
  await expect(confirm).toBeDisabled();
  await expect(modal(page).getByRole('button', { name: '取消' })).toBeDisabled();
  await expect(page.getByRole('button', { name: '重新扫描' })).toBeDisabled();
  await fake.resolvePending('apply_game_config', {
    targets: [
      { game: 'vorn', replaced: 1, unchanged: 0, missing: 0, backup_id: 'v' },
      { game: 'qv', replaced: 2, unchanged: 0, missing: 0, backup_id: 'q' },
    ],
  });
  await expect(notice(page)).toHaveText('应用完成。Vorn：替换 1，跳过 0，缺失 0；QV：替换 2，跳过 0，缺失 0');
  await expect(page.getByRole('button', { name: '重新扫描' })).toBeEnabled();
});

for (const [name, vorn, qv] of [
  ['neither game detected', false, false],
  ['only Vorn detected', true, false],
] as const) {
  test(`${name}: both copy buttons are disabled and absent keys show "—" and "缺失"`, async ({ page }) => {
    await openSync(page, { scan_game_configs: ok(comparison(vorn, qv)) });
    await expect(page.getByTestId('compare-row')).toHaveCount(rows.length);
    await expect(page.getByRole('button', { name: 'Vorn → QV' })).toBeDisabled();
    await expect(page.getByRole('button', { name: 'QV → Vorn' })).toBeDisabled();
    await expect(page.getByTestId('snapshot-badge').last()).toHaveText('未检测到');
    await expect(page.getByTestId('value-qv')).toHaveText(rows.map(() => '—'));
    const statuses = vorn ? ['缺失', '冲突', '缺失', '缺失', '缺失'] : rows.map(() => '缺失');
    await expect(page.getByTestId('compare-status')).toHaveText(statuses);
  });
}

test('a failed entry step shows no tab until a rescan succeeds, which also fetches the backups', async ({ page }) => {
  const backups = [record('vorn-1', 'vorn', '手动备份', 'manual', '2026-03-01T08:00:00+08:00', [1536])];
  const fake = await openSync(
    page,
    { list_game_config_backups: ok(backups) },
    { list_game_config_backups: [refuse('IO 错误: 无法读取备份目录')] },
  );
  await expect(notice(page)).toHaveText('IO 错误: 无法读取备份目录');
  await expect(page.getByRole('navigation', { name: '配置同步功能' })).toBeVisible();
  await expect(page.getByTestId('compare-tab')).toHaveCount(0);
  await page.getByRole('navigation', { name: '配置同步功能' }).getByRole('button', { name: '本地备份' }).click();
  await expect(page.getByTestId('backups-tab')).toHaveCount(0);

  await page.getByRole('button', { name: '重新扫描' }).click();
  await expect(notice(page)).toHaveText('本机配置已重新扫描');
  await expect(page.getByTestId('backup-row')).toHaveCount(1);
  await expect(page.getByRole('button', { name: '恢复上次' }).first()).toBeEnabled();
  expect(await count(fake, 'list_game_config_backups')).toBe(2);

  // With the list in hand, a rescan scans only.
  await page.getByRole('button', { name: '重新扫描' }).click();
  await expect.poll(() => count(fake, 'scan_game_configs')).toBe(3);
  await expect(page.getByRole('button', { name: '重新扫描' })).toBeEnabled();
  expect(await count(fake, 'list_game_config_backups')).toBe(2);
});

test('leaving while the entry scan runs drops its answers; coming back scans anew', async ({ page }) => {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  const fake = await openSync(page, {}, { scan_game_configs: [{ pending: true }], list_game_config_backups: [{ pending: true }] });
  await expect(page.getByTestId('config-sync-loading')).toHaveText('正在扫描 Vorn / QV 配置…');
  await page.locator('[data-view-id="home"]').click();
  await expect(page.getByTestId('home-view')).toBeVisible();
  await fake.resolvePending('scan_game_configs', comparison());
  await fake.resolvePending('list_game_config_backups', []);
  expect(await fake.pendingCount('scan_game_configs')).toBe(0);
  await page.locator('[data-view-id="config_sync"]').click();
  await expect(page.getByTestId('compare-tab')).toBeVisible();
  expect(await count(fake, 'scan_game_configs')).toBe(2);
  expect(errors).toEqual([]);
});

test('backups: an empty list, "立即备份" without a question, the shared busy flag and the reload after it', async ({ page }) => {
  const made = record('vorn-2', 'vorn', '手动备份', 'manual', '2026-03-01T08:00:00+08:00', [512, 1024]);
  const fake = await openSync(
    page,
    { scan_game_configs: ok(comparison(true, false)) },
    { list_game_config_backups: [ok([]), ok([made])], create_game_config_backup: [{ pending: true }] },
  );
  const asked = answerConfirms(page, []);
  await page.getByRole('button', { name: '本地备份' }).click();
  await expect(page.getByTestId('empty-note')).toHaveText('还没有本地备份');
  const vornCard = page.locator('[data-testid="backup-game-card"][data-game="vorn"]');
  const qvCard = page.locator('[data-testid="backup-game-card"][data-game="qv"]');
  await expect(vornCard).toContainText('Vorn 备份完整保存 settings.cfg 与 profile.cfg');
  await expect(qvCard).toContainText('QV 备份未检测到有效配置文件');
  await expect(page.getByRole('button', { name: '恢复上次' })).toHaveCount(2);
  for (const button of await page.getByRole('button', { name: '恢复上次' }).all()) await expect(button).toBeDisabled();
  await expect(qvCard.getByRole('button', { name: '立即备份' })).toBeDisabled();

  await vornCard.getByRole('button', { name: '立即备份' }).click();
  await expect(vornCard.getByRole('button', { name: '立即备份' })).toBeDisabled();
  await expect(page.getByRole('button', { name: '重新扫描' })).toBeDisabled();
  await fake.resolvePending('create_game_config_backup', made);
  await expect(notice(page)).toHaveText('Vorn 手动备份已创建');
  await expect(page.getByTestId('backup-row')).toHaveCount(1);
  await expect(page.getByTestId('backup-meta')).toHaveText('2026/3/1 08:00:00 · 2 个文件 · 1.5 KB · 手动');
  await expect(vornCard.getByRole('button', { name: '恢复上次' })).toBeEnabled();
  await expect(qvCard.getByRole('button', { name: '恢复上次' })).toBeDisabled();
  expect((await fake.calls('create_game_config_backup')).map((c) => c.args)).toEqual([{ game: 'vorn', label: '手动备份' }]);
  expect(await count(fake, 'scan_game_configs')).toBe(2);
  expect(asked).toEqual([]);
});

test('backups: each question, a no that sends nothing, a yes that runs and reloads; labels stay text', async ({ page }) => {
  const list = [
    record('qv-3', 'qv', '应用前自动备份：社区配置：<b>粗体</b>（eve）', 'apply:社区配置：<b>粗体</b>（eve）', '2026-03-02T09:10:11+08:00', [3145728]),
    record('vorn-1', 'vorn', '手动备份', 'manual', '2026-03-01T08:00:00+08:00', [100]),
  ];
  const fake = await openSync(
    page,
    {
      scan_game_configs: ok(comparison(true, false)),
      list_game_config_backups: ok(list),
      restore_game_config_backup: ok(list[0]),
      restore_latest_game_config_backup: ok(list[1]),
      delete_game_config_backup: ok(null),
    },
  );
  const asked = answerConfirms(page, [false, true, false, true, false, true]);
  await page.getByRole('button', { name: '本地备份' }).click();
  const first = page.getByTestId('backup-row').first();
  await expect(first.getByTestId('backup-label')).toHaveText('应用前自动备份：社区配置：<b>粗体</b>（eve）');
  await expect(first.getByTestId('backup-meta')).toHaveText('2026/3/2 09:10:11 · 1 个文件 · 3.0 MB · 应用前');
  await page.screenshot({ path: screenshotPath('config-sync-backups') });

  const qvCard = page.locator('[data-testid="backup-game-card"][data-game="qv"]');
  const mutating = async () =>
    (await fake.calls()).filter((c) => /^(restore|delete|create)_/.test(c.cmd)).map((c) => [c.cmd, c.args]);

  // Restore latest of an undetected game that has a backup.
  await qvCard.getByRole('button', { name: '恢复上次' }).click();
  expect(await mutating()).toEqual([]);
  await qvCard.getByRole('button', { name: '恢复上次' }).click();
  await expect(notice(page)).toHaveText('QV 已恢复最近备份');

  await first.getByRole('button', { name: '恢复' }).click();
  await expect.poll(() => asked.length).toBe(3);
  expect((await mutating()).length).toBe(1);
  await first.getByRole('button', { name: '恢复' }).click();
  await expect(notice(page)).toHaveText('QV 备份已恢复');

  await page.getByTestId('backup-row').last().getByRole('button', { name: '删除' }).click();
  await expect.poll(() => asked.length).toBe(5);
  expect((await mutating()).length).toBe(2);
  await page.getByTestId('backup-row').last().getByRole('button', { name: '删除' }).click();
  await expect(notice(page)).toHaveText('备份已删除');

  expect(asked).toEqual([
    '恢复 QV 的最近备份？当前配置会先自动备份。',
    '恢复 QV 的最近备份？当前配置会先自动备份。',
    '恢复这个备份？当前配置会先自动备份。',
    '恢复这个备份？当前配置会先自动备份。',
    '永久删除这个本地备份？',
    '永久删除这个本地备份？',
  ]);
  expect(await mutating()).toEqual([
    ['restore_latest_game_config_backup', { game: 'qv' }],
    ['restore_game_config_backup', { backupId: 'qv-3' }],
    ['delete_game_config_backup', { backupId: 'vorn-1' }],
  ]);
  // Each success reloaded the list and rescanned, after the entry step's own pair.
  expect(await count(fake, 'list_game_config_backups')).toBe(4);
  expect(await count(fake, 'scan_game_configs')).toBe(4);
});

test('backups: a refused action and a failed reload after a done action both end in the error notice', async ({ page }) => {
  const list = [record('vorn-1', 'vorn', '手动备份', 'manual', '2026-03-01T08:00:00+08:00', [100])];
  await openSync(
    page,
    { list_game_config_backups: ok(list) },
    {
      create_game_config_backup: [refuse('Vorn 没有可备份的配置文件'), ok(list[0])],
      scan_game_configs: [ok(comparison()), refuse('无法定位 Windows Saved Games 目录')],
    },
  );
  await page.getByRole('button', { name: '本地备份' }).click();
  const vornCard = page.locator('[data-testid="backup-game-card"][data-game="vorn"]');
  await vornCard.getByRole('button', { name: '立即备份' }).click();
  await expect(notice(page)).toHaveText('Vorn 没有可备份的配置文件');
  await expect(page.getByTestId('backup-row')).toHaveCount(1);
  await expect(vornCard.getByRole('button', { name: '立即备份' })).toBeEnabled();
  await vornCard.getByRole('button', { name: '立即备份' }).click();
  await expect(notice(page)).toHaveText('无法定位 Windows Saved Games 目录');
  await expect(notice(page)).toHaveAttribute('data-kind', 'error');
  await expect(vornCard.getByRole('button', { name: '立即备份' })).toBeEnabled();
});

test('the community tab sits in the view and applies through the same preview', async ({ page }) => {
  await fakeApi.reset();
  const fake = await openSync(page, {
    preview_game_config_apply: ok(toQv),
    apply_game_config: ok({ targets: [{ game: 'qv', replaced: 2, unchanged: 1, missing: 0, backup_id: 'q' }] }),
  });
  await page.getByRole('button', { name: '社区配置' }).click();
  await expect(page.getByTestId('community-tab')).toBeVisible();
  await page.getByTestId('config-row').filter({ hasText: '低灵敏度' }).click();
  await page.getByTestId('config-detail').getByRole('button', { name: '预览应用' }).click();
  await modal(page).getByRole('button', { name: '确认替换 2 项' }).click();
  await expect(notice(page)).toHaveText('应用完成。QV：替换 2，跳过 1，缺失 0');
  const request = (await fake.calls('apply_game_config'))[0]?.args.request as Record<string, unknown>;
  expect(request.source_label).toBe('社区配置：低灵敏度（bob）');
  expect(request.expected_preview).toEqual(toQv);
});
