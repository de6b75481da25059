// Nothing wraps or clips at the two window sizes players use most: the
// default 1280x800 and the minimum 1100x720.
import { expect, test } from './test';
import type { Locator, Page } from '@playwright/test';

import { extras, installedSettings, script } from './fixtures';
import { fakeApi, openWithFake } from './support';

const sizes = [
  { width: 1280, height: 800 },
  { width: 1100, height: 720 },
];
const longName = '夜行者_Night_Hunter_from_the_Northern_Reaches_2026';

test.beforeEach(async () => {
  await fakeApi.reset();
});

/** How many lines the element's own text takes: its content height over one line-height. */
const lineCount = (target: Locator) =>
  target.evaluate((el) => {
    const style = getComputedStyle(el);
    const line = Number.parseFloat(style.lineHeight) || Number.parseFloat(style.fontSize) * 1.2;
    const inner = el.getBoundingClientRect().height - ['paddingTop', 'paddingBottom', 'borderTopWidth', 'borderBottomWidth']
      .map((k) => Number.parseFloat(style[k as 'paddingTop']) || 0)
      .reduce((a, b) => a + b, 0);
    return Math.round(inner / line);
  });

/** Texts of the visible buttons that take more than one line. */
const brokenButtons = (page: Page) =>
  page.locator('main button:visible').evaluateAll((buttons) =>
    buttons
      .filter((b) => {
        const style = getComputedStyle(b);
        const line = Number.parseFloat(style.lineHeight) || Number.parseFloat(style.fontSize) * 1.2;
        const pads = Number.parseFloat(style.paddingTop) + Number.parseFloat(style.paddingBottom);
        const borders = Number.parseFloat(style.borderTopWidth) + Number.parseFloat(style.borderBottomWidth);
        return b.textContent !== '' && b.getBoundingClientRect().height - pads - borders > line * 1.5;
      })
      .map((b) => b.textContent),
  );

/** Whether the element shows all of its content across (no hidden overflow). */
const fitsAcross = (target: Locator) => target.evaluate((el) => el.scrollWidth <= el.clientWidth + 1);

/** A name cut with an ellipsis that still carries the whole name in its title. */
async function expectEllipsis(target: Locator, name: string) {
  await expect(target).toHaveAttribute('title', name);
  expect(await target.evaluate((el) => getComputedStyle(el).textOverflow)).toBe('ellipsis');
  expect(await target.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
}

const catalog = {
  categories: [{ id: 'display', label_zh: '显示' }],
  entries: [
    {
      id: 'resolution',
      category: 'display',
      default_enabled: true,
      default_value: { type: 'int_pair', value: [1920, 1080] },
      label_zh: '强制分辨率',
      description_zh: '',
      risk: 'caution',
      conflicts_with: [],
      kind: { type: 'int_pair', x_flag: '-w', y_flag: '-h' },
    },
    {
      id: 'fov',
      category: 'display',
      default_enabled: true,
      default_value: { type: 'int', value: 90 },
      label_zh: '视野',
      description_zh: '',
      risk: 'none',
      conflicts_with: [],
      kind: { type: 'fov_degrees', flag: '+fov', min: 70, max: 120, base: 70 },
    },
  ],
};

for (const size of sizes) {
  test.describe(`at ${size.width}x${size.height}`, () => {
    test.use({ viewport: size });

    test('launch options: the resolution note stays on one line and the FOV slider keeps its width', async ({ page }) => {
      await openWithFake(page, {
        script: script({
          defaults: {
            get_launch_option_catalog: { value: catalog },
            compose_launch_args_cmd: { value: [] },
            validate_launch_args_cmd: { value: [] },
          },
        }),
      });
      await page.locator('[data-view-id="launch_options"]').click();
      const note = page.getByTestId('resolution-note');
      await expect(note).toHaveText('已匹配预设');
      expect(await lineCount(note)).toBe(1);
      await page.getByTestId('resolution-width').fill('1111');
      await expect(note).toHaveText('自定义');
      expect(await lineCount(note)).toBe(1);
      expect(await fitsAcross(note)).toBe(true);
      const slider = await page.getByTestId('option-slider').boundingBox();
      expect(slider?.width ?? 0).toBeGreaterThanOrEqual(120);
      expect(await brokenButtons(page)).toEqual([]);
    });

    test('about: "检查更新" stays on one line beside a long failure', async ({ page }) => {
      const message = '网络错误: 无法连接到数据面板 dashboard.qhv-cn.example:443 (Connection timed out after 15000 milliseconds)';
      const fake = await openWithFake(page, { script: script() });
      await page.locator('[data-view-id="about"]').click();
      await expect(page.getByTestId('update-check-status')).toContainText('当前已是最新版本');
      await fake.answer('fetch_dashboard_config_cmd', { pending: true });
      await page.getByRole('button', { name: '检查更新' }).click();
      await extras(page).rejectPending('fetch_dashboard_config_cmd', { kind: 'http', message });
      await expect(page.getByTestId('update-check-status')).toHaveText(`检查失败：${message}`);
      expect(await lineCount(page.getByRole('button', { name: '检查更新' }))).toBe(1);
      expect(await brokenButtons(page)).toEqual([]);
    });

    test('teams: a long member name is cut with an ellipsis and K/D keeps one line', async ({ page }) => {
      await fakeApi.fixtures({
        teams: [
          {
            id: 11,
            status: 'open',
            created_at: '2026-12-16T03:04:05Z',
            creator: { player_id: 7 },
            members: [{ player_id: 7, player_name: longName, role: 'creator', kd: 0.5 }],
            slots_remaining: 2,
          },
        ],
      });
      await openWithFake(page, { script: { appKey: 'key-bob' } });
      await page.locator('[data-view-id="teams"]').click();
      const member = page.getByTestId('team-member');
      await expect(member).toContainText('K/D 0.50');
      expect(await lineCount(member.getByText('K/D 0.50'))).toBe(1);
      expect(await lineCount(member)).toBe(1);
      await expectEllipsis(member.getByTestId('team-member-name'), longName);
      expect(await brokenButtons(page)).toEqual([]);
    });

    test('profile: a long name leaves the headers whole and the K/D column inside its card', async ({ page }) => {
      await fakeApi.addUsers({ 'key-long': { player_id: 9, player_name: longName } });
      await openWithFake(page, { script: { appKey: 'key-long' } });
      await page.locator('[data-view-id="profile"]').click();
      await expect(page.getByTestId('opponent-row')).toHaveCount(2);
      for (const table of ['opponents-table', 'weapons-table']) {
        for (const head of await page.getByTestId(table).locator('th').all()) expect(await lineCount(head)).toBe(1);
        expect(await fitsAcross(page.getByTestId(table).locator('xpath=..'))).toBe(true);
      }
      await expectEllipsis(page.getByTestId('opponent-row').nth(1).getByTestId('opponent-name'), `${longName}-friend`);
      await expect(page.getByTestId('player-name')).toHaveAttribute('title', longName);
      expect(await brokenButtons(page)).toEqual([]);
    });

    test('settings: every button keeps one line', async ({ page }) => {
      await openWithFake(page, { script: script({ settings: { ...installedSettings, proxy_mode: { kind: 'custom', url: '' } } }) });
      await page.locator('[data-view-id="settings"]').click();
      await expect(page.getByTestId('settings-view')).toBeVisible();
      expect(await brokenButtons(page)).toEqual([]);
    });
  });
}
