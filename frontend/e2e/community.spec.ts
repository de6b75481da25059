// The community configs tab on its own (?harness=community): the fake bridge
// answers the scan and the config-sync commands, the fake API the web API.

import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { answerReceived, fakeApi, openWithFake, screenshotPath } from './support';
import type { FakeScript } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

type Entry = [key: string, label: string, section: string, value: string | null, conflict?: boolean];

function snapshot(game: string, detected: boolean, entries: Entry[]) {
  return {
    game,
    detected,
    root_path: `/games/${game}`,
    files: [],
    entries: entries.map(([key, label, section, value, conflict = false]) => ({
      key,
      label,
      section,
      present: value !== null,
      value: conflict ? null : value,
      values: conflict ? ['0', '1'] : value === null ? [] : [value],
      locations: [],
      conflict,
    })),
  };
}

const comparison = (vornDetected = true) => ({
  vorn: snapshot('vorn', vornDetected, [
    ['mouse_sensitivity', '鼠标灵敏度', 'mouse_keyboard', '2.0'],
    ['mouse_invert', '鼠标反转', 'mouse_keyboard', '0', true],
    ['gamepad_look_speed', '手柄视角速度', 'controller', '4'],
    ['fov_scale', '视野缩放', 'fov', null],
  ]),
  qv: snapshot('qv', true, [
    ['mouse_sensitivity', '鼠标灵敏度', 'mouse_keyboard', '3.5'],
    ['mouse_invert', '鼠标反转', 'mouse_keyboard', '1'],
    ['gamepad_look_speed', '手柄视角速度', 'controller', '4'],
    ['fov_scale', '视野缩放', 'fov', '1.2'],
  ]),
});

const preview = { content_sha256: 'x', selected_keys: [], targets: [] };

async function openTab(page: Page, script: FakeScript = {}, vornDetected = true) {
  const fake = await openWithFake(page, {
    query: { harness: 'community' },
    script: {
      ...script,
      defaults: {
        scan_game_configs: { value: comparison(vornDetected) },
        preview_game_config_apply: { value: preview },
        ...(script.defaults ?? {}),
      },
    },
  });
  await expect(page.getByTestId('community-tab')).toBeVisible();
  return fake;
}

const listQueries = async () =>
  (await fakeApi.log()).filter((e) => e.method === 'GET' && e.path === '/v1/qv/launcher/game-configs').map((e) => e.query);

const row = (page: Page, name: string) => page.getByTestId('config-row').filter({ hasText: name });
const pending = async (page: Page) => JSON.parse((await page.getByTestId('pending').textContent()) ?? 'null');

test('opening a config shows its keys with the scan labels; "预览应用" sends the whole content and the source label', async ({ page }) => {
  const fake = await openTab(page);
  await expect(page.getByTestId('config-row')).toHaveCount(2);
  expect(await listQueries()).toEqual(['?page_no=1&page_size=20']);
  await expect(page.getByTestId('config-total')).toHaveText('共 2 份');
  await expect(page.getByText('选择一份配置查看并应用')).toBeVisible();

  await row(page, '低灵敏度').click();
  const detail = page.getByTestId('config-detail');
  await expect(detail.getByTestId('detail-name')).toHaveText('低灵敏度');
  await expect(detail).toContainText('上传者 bob · 来源 Vorn · 更新于 2025/3/7 14:05:09');
  await expect(detail.getByTestId('detail-remark')).toHaveText('第一行\n第二行');
  await expect(detail.getByTestId('detail-line')).toHaveText([
    /键鼠\s*鼠标灵敏度\s*mouse_sensitivity\s*2\.5/,
    /手柄\s*手柄视角速度\s*gamepad_look_speed\s*3/,
    /FOV\s*视野缩放\s*fov_scale\s*1\.1/,
  ]);
  // Opening a config reloads the current page once.
  await expect.poll(listQueries).toEqual(['?page_no=1&page_size=20', '?page_no=1&page_size=20']);
  await expect(row(page, '低灵敏度')).toHaveClass(/bg-\[#5b8def\]/);
  await page.screenshot({ path: screenshotPath('community-detail') });

  await detail.getByRole('button', { name: '键鼠 已全选' }).click();
  await expect(detail.getByRole('button', { name: '键鼠 全选' })).toBeVisible();
  await detail.getByRole('button', { name: 'QV', exact: true }).click();
  await detail.getByRole('button', { name: '预览应用' }).click();
  await expect(page.getByTestId('pending')).toBeVisible();
  expect((await fake.calls('preview_game_config_apply')).map((c) => c.args)).toEqual([
    {
      content: 'mouse_sensitivity "2.5"\ngamepad_look_speed "3"\nfov_scale "1.1"',
      selectedKeys: ['gamepad_look_speed', 'fov_scale'],
      targetGames: ['vorn'],
    },
  ]);
  expect((await pending(page)).sourceLabel).toBe('社区配置：低灵敏度（bob）');

  // No key selected: the button is disabled.
  await detail.getByRole('button', { name: '手柄 已全选' }).click();
  await detail.getByRole('button', { name: 'FOV 已全选' }).click();
  await expect(detail.getByRole('button', { name: '预览应用' })).toBeDisabled();
});

test('an unknown key is its own label; dropped lines are not listed but sent; the preview line error reaches the notice', async ({ page }) => {
  const content = 'mystery_key "9"\n// comment\nmouse_sensitivity "1"\n bad "x"';
  await fakeApi.fixtures({
    configs: [{ id: 7, name: 'odd', creator_name: 'eve', source_game: 'qv', content, updated_at: 'never' }],
  });
  const fake = await openTab(
    page,
    { defaults: { preview_game_config_apply: { error: { kind: 'other', message: '第 2 行：无法识别的内容' } } } },
    false,
  );
  await row(page, 'odd').click();
  const detail = page.getByTestId('config-detail');
  await expect(detail).toContainText('更新于 —');
  await expect(detail.getByTestId('detail-line')).toHaveCount(2);
  await expect(detail.getByTestId('detail-line').first()).toHaveText(/^mystery_key\s*mystery_key\s*9$/);
  await expect(detail.getByTestId('detail-line').first().getByTestId('section-tag')).toHaveCount(0);
  await expect(detail.getByRole('button', { name: /全选/ })).toHaveText(['键鼠 已全选']);
  // Only QV is detected, so it is the only target.
  await expect(detail.getByRole('button', { name: /^(Vorn|QV)$/ })).toHaveText(['QV']);
  await detail.getByRole('button', { name: '预览应用' }).click();
  await expect(page.getByTestId('notice')).toHaveText('第 2 行：无法识别的内容');
  expect((await fake.calls('preview_game_config_apply'))[0]?.args).toEqual({
    content,
    selectedKeys: ['mystery_key', 'mouse_sensitivity'],
    targetGames: ['qv'],
  });
});

test('paging with 40 matches; a page without the open config closes the detail', async ({ page }) => {
  await fakeApi.fixtures({
    configs: Array.from({ length: 40 }, (_, i) => ({
      id: i + 1,
      name: `cfg-${i + 1}`,
      creator_name: 'bob',
      source_game: 'vorn',
      has_mouse: true,
      content: 'mouse_sensitivity "1"',
    })),
  });
  await openTab(page);
  const next = page.getByRole('button', { name: '下一页' });
  const previous = page.getByRole('button', { name: '上一页' });
  await expect(page.getByTestId('config-total')).toHaveText('共 40 份');
  await expect(page.getByTestId('config-row')).toHaveCount(20);
  await expect(previous).toBeDisabled();
  await expect(next).toBeEnabled();
  await next.click();
  await expect(page.getByTestId('config-page')).toHaveText('2');
  await expect(page.getByTestId('config-row').first()).toContainText('cfg-21');
  await expect(next).toBeDisabled();
  await expect(previous).toBeEnabled();

  await row(page, 'cfg-25').click();
  await expect(page.getByTestId('detail-name')).toHaveText('cfg-25');
  await previous.click();
  await expect(page.getByTestId('config-row').first()).toContainText('cfg-1');
  await expect(page.getByText('选择一份配置查看并应用')).toBeVisible();
  expect(await listQueries()).toContain('?page_no=2&page_size=20');
});

test('a list answer that arrives after a newer load started is dropped', async ({ page }) => {
  await fakeApi.fixtures({
    configs: Array.from({ length: 40 }, (_, i) => ({ id: i + 1, name: `cfg-${i + 1}`, creator_name: 'bob', source_game: 'qv' })),
  });
  await openTab(page);
  await expect(page.getByTestId('config-row').first()).toContainText('cfg-1');
  await fakeApi.override({ method: 'GET', path: '/v1/qv/launcher/game-configs', hold: true, times: 1 });
  await page.getByRole('button', { name: '下一页' }).click();
  await expect.poll(() => fakeApi.held()).toBe(1);
  await page.getByRole('button', { name: '上一页' }).click();
  await expect(page.getByTestId('config-row').first()).toContainText('cfg-1');
  await fakeApi.release();
  await answerReceived(page, 'page_no=2&');
  await expect(page.getByTestId('config-row').first()).toContainText('cfg-1');
  await expect(page.getByTestId('config-page')).toHaveText('1');
});

test('no match reads "没有匹配的社区配置"; a blank search sends no q; a device chip filters from page 1', async ({ page }) => {
  await openTab(page);
  const search = page.getByLabel('搜索社区配置');
  await search.fill('  zzz ');
  await page.getByRole('button', { name: '搜索' }).click();
  await expect(page.getByText('没有匹配的社区配置')).toBeVisible();
  expect((await listQueries()).at(-1)).toBe('?q=zzz&page_no=1&page_size=20');
  await expect(page.getByTestId('config-total')).toHaveText('共 0 份');
  await expect(page.getByRole('button', { name: '下一页' })).toBeDisabled();
  await expect(page.getByRole('button', { name: '上一页' })).toBeDisabled();

  // Typing alone searches nothing; blanks submitted search for everything.
  await search.fill('   ');
  await expect(page.getByText('没有匹配的社区配置')).toBeVisible();
  await search.press('Enter');
  await expect(page.getByTestId('config-row')).toHaveCount(2);
  expect(await listQueries()).toEqual(['?page_no=1&page_size=20', '?q=zzz&page_no=1&page_size=20', '?page_no=1&page_size=20']);

  await page.getByRole('button', { name: '包含键鼠' }).click();
  await expect(page.getByTestId('config-row')).toHaveCount(1);
  expect((await listQueries()).at(-1)).toBe('?input_device=mouse_keyboard&page_no=1&page_size=20');
});

test('two configs opened quickly: only the one opened last is shown and applied', async ({ page }) => {
  await fakeApi.override({ method: 'GET', path: '/v1/qv/launcher/game-configs/5', hold: true, times: 1 });
  const fake = await openTab(page);
  await row(page, '低灵敏度').click();
  await expect.poll(() => fakeApi.held()).toBe(1);
  await row(page, '手柄专用').click();
  await expect(page.getByTestId('detail-name')).toHaveText('手柄专用');
  await fakeApi.release();
  await answerReceived(page, '/game-configs/5');
  await expect(page.getByTestId('detail-name')).toHaveText('手柄专用');
  await page.getByRole('button', { name: '预览应用' }).click();
  await expect(page.getByTestId('pending')).toBeVisible();
  const call = (await fake.calls('preview_game_config_apply'))[0];
  expect(call?.args.content).toBe('gamepad_look_speed "5"');
  expect((await pending(page)).sourceLabel).toBe('社区配置：手柄专用（Alice）');
});

test('upload: "尚未上传配置" is no error; a blank remark goes as null; delete asks first and keeps the selection', async ({ page }) => {
  const generated = {
    source_game: 'vorn',
    content: 'mouse_sensitivity "2.0"\ngamepad_look_speed "4"',
    keys: ['mouse_sensitivity', 'gamepad_look_speed'],
    has_mouse: true,
    has_controller: true,
    has_fov: false,
  };
  const fake = await openTab(page, { appKey: 'key-alice', defaults: { generate_game_config_content: { value: generated } } });
  await page.getByRole('button', { name: '管理我的上传' }).click();
  const title = page.getByTestId('upload-title');
  await expect(title).toHaveText('上传配置');
  await expect(page.getByTestId('notice')).toHaveCount(0);
  const entries = page.getByTestId('upload-entry');
  await expect(entries).toHaveCount(3);
  await expect(entries.filter({ hasText: '多值冲突' }).getByRole('checkbox')).toBeDisabled();
  await expect(entries.filter({ hasText: 'mouse_sensitivity' }).getByRole('checkbox')).toBeChecked();
  const submit = page.getByRole('button', { name: '上传', exact: true });
  await expect(submit).toBeDisabled();

  const name = page.locator('#preset-name');
  await name.pressSequentially('n'.repeat(65));
  await expect(name).toHaveValue('n'.repeat(64));
  await name.fill('  我的配置 ');
  await page.locator('#preset-remark').fill('   ');
  await page.screenshot({ path: screenshotPath('community-upload') });
  await submit.click();
  await expect(page.getByTestId('notice')).toHaveText('社区配置已上传');
  expect((await fake.calls('generate_game_config_content')).map((c) => c.args)).toEqual([
    { sourceGame: 'vorn', selectedKeys: ['mouse_sensitivity', 'gamepad_look_speed'] },
  ]);
  const put = (await fakeApi.log()).find((e) => e.method === 'PUT');
  expect(put?.appKey).toBe('key-alice');
  expect(JSON.parse(put?.body ?? 'null')).toEqual({ name: '我的配置', remark: null, source_game: 'vorn', content: generated.content });
  await expect(title).toHaveText('更新我的配置');
  await expect(page.getByRole('button', { name: '保存更新' })).toBeEnabled();

  let asked = '';
  page.once('dialog', (dialog) => {
    asked = dialog.message();
    void dialog.accept();
  });
  await page.getByRole('button', { name: '删除' }).click();
  await expect(page.getByTestId('notice')).toHaveText('社区配置已删除');
  expect(asked).toBe('删除你唯一的社区配置？');
  expect((await fakeApi.log()).filter((e) => e.method === 'DELETE').map((e) => e.appKey)).toEqual(['key-alice']);
  await expect(title).toHaveText('上传配置');
  await expect(page.getByRole('button', { name: '上传', exact: true })).toBeVisible();
  await expect(entries.filter({ hasText: 'gamepad_look_speed' }).getByRole('checkbox')).toBeChecked();
  await expect(name).toHaveValue('');
});

test('upload: a stored config fills the form; refusing the delete sends nothing; logged out shows the hint', async ({ page }) => {
  const fake = await openTab(page, { appKey: 'key-bob' });
  await page.getByRole('button', { name: '管理我的上传' }).click();
  await expect(page.getByTestId('upload-title')).toHaveText('上传配置');
  // Store a config from QV with one key present in both games.
  await page.evaluate(async (origin) => {
    await fetch(`${origin}/api/v1/qv/launcher/game-configs/mine`, {
      method: 'PUT',
      headers: { 'X-App-Key': 'key-bob', 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: '旧配置', remark: '说明', source_game: 'qv', content: 'fov_scale "1.2"' }),
    });
  }, process.env.QHV_E2E_API_ORIGIN ?? '');
  // A rescan reloads the stored config.
  await page.evaluate(() => window.__QHV_RESCAN__?.());
  await expect(page.getByTestId('upload-title')).toHaveText('更新我的配置');
  await expect(page.locator('#preset-name')).toHaveValue('旧配置');
  await expect(page.locator('#preset-remark')).toHaveValue('说明');
  await expect(page.getByRole('button', { name: 'QV', exact: true })).toHaveAttribute('aria-pressed', 'true');
  const entries = page.getByTestId('upload-entry');
  await expect(entries.filter({ hasText: 'fov_scale' }).getByRole('checkbox')).toBeChecked();
  await expect(entries.filter({ hasText: 'mouse_sensitivity' }).getByRole('checkbox')).not.toBeChecked();

  page.once('dialog', (dialog) => void dialog.dismiss());
  await page.getByRole('button', { name: '删除' }).click();
  await expect(page.getByTestId('upload-title')).toHaveText('更新我的配置');
  expect((await fakeApi.log()).filter((e) => e.method === 'DELETE')).toEqual([]);
  expect(await fake.calls('generate_game_config_content')).toEqual([]);

  await page.evaluate(() => localStorage.clear());
  await openTab(page);
  await page.getByRole('button', { name: '管理我的上传' }).click();
  await expect(page.getByText('上传配置需要先使用 AppKey 登录；请点击左下角的「登录」。')).toBeVisible();
});

test('upload with only QV detected: QV is the source and its present keys are all selected', async ({ page }) => {
  await openTab(page, { appKey: 'key-alice' }, false);
  await page.getByRole('button', { name: '管理我的上传' }).click();
  await expect(page.getByRole('button', { name: /^(Vorn|QV)$/ })).toHaveText(['QV']);
  await expect(page.getByRole('button', { name: 'QV', exact: true })).toHaveAttribute('aria-pressed', 'true');
  const entries = page.getByTestId('upload-entry');
  await expect(entries).toHaveText([/鼠标灵敏度.*3\.5/, /鼠标反转.*1/, /手柄视角速度.*4/, /视野缩放.*1\.2/]);
  for (const box of await entries.getByRole('checkbox').all()) await expect(box).toBeChecked();
  await expect(page.getByRole('button', { name: /全选/ })).toHaveText(['键鼠 取消全选', '手柄 取消全选', 'FOV 取消全选']);
  await page.getByRole('button', { name: '键鼠 取消全选' }).click();
  await expect(entries.filter({ hasText: 'mouse_invert' }).getByRole('checkbox')).not.toBeChecked();
  await expect(page.getByRole('button', { name: '键鼠 全选' })).toBeVisible();
});

test('community texts are shown as text, never as markup', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.fixtures({
    configs: [
      {
        id: 9,
        name: markup,
        creator_name: markup,
        source_game: markup,
        remark: markup,
        content: `mouse_sensitivity "${markup.replaceAll('"', "'")}"`,
        updated_at: markup,
      },
    ],
  });
  await openTab(page);
  await expect(page.getByTestId('config-row')).toContainText(markup);
  await page.getByTestId('config-row').click();
  await expect(page.getByTestId('detail-name')).toHaveText(markup);
  await expect(page.getByTestId('detail-remark')).toHaveText(markup);
  await expect(page.getByTestId('config-detail')).toContainText(`上传者 ${markup}`);
  await expect(page.getByTestId('detail-line')).toContainText("<img src=x onerror='window.__pwned=1'>");
  expect(await page.locator('img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
