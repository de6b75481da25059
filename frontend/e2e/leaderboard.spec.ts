import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { answerReceived, fakeApi, ok, openWithFake, screenshotPath } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

const boardRequests = async () =>
  (await fakeApi.log()).filter((e) => e.path.startsWith('/v1/qv/leaderboard/')).map((e) => `${e.path}${e.query}`);

async function openBoard(page: Page) {
  await openWithFake(page);
  await page.locator('[data-view-id="leaderboard"]').click();
}

const rows = (page: Page) => page.getByTestId('board-row');

const answered = (page: Page, range: string) => answerReceived(page, `range=${range}&`);

test('opens on kills for this week with range, page_size and sort in that order; the chosen buttons send nothing', async ({ page }) => {
  await openBoard(page);
  await expect(rows(page)).toHaveCount(5);
  expect(await boardRequests()).toEqual(['/v1/qv/leaderboard/kd?range=week&page_size=50&sort=kills']);
  const ranges = page.getByRole('button', { name: /^(今日|昨日|本周|本月|全部)$/ });
  await expect(ranges).toHaveText(['今日', '昨日', '本周', '本月', '全部']);
  await expect(page.getByRole('button', { name: '本周' })).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByText('击杀排行榜')).toBeVisible();

  const first = rows(page).first();
  await expect(first.getByTestId('rank')).toHaveAttribute('data-medal', 'true');
  await expect(first).toContainText('week-player-1');
  await expect(first).toContainText('10.00');
  await expect(first.getByTestId('input-device')).toHaveText('⌨键鼠');
  await expect(first.getByTestId('input-device')).toHaveAttribute('title', '输入设备：键鼠');
  await expect(rows(page).nth(1).getByTestId('input-device')).toHaveText('🎮手柄');
  await expect(rows(page).nth(4).getByTestId('rank')).toHaveText('5');
  await expect(rows(page).nth(4).getByTestId('rank')).not.toHaveAttribute('data-medal', /.*/);
  await page.screenshot({ path: screenshotPath('leaderboard-kills') });

  await page.getByRole('button', { name: '本周' }).click();
  await page.getByRole('button', { name: '击杀排行' }).click();
  // A later choice proves the page has acted on the clicks before it.
  await page.getByRole('button', { name: '全部' }).click();
  await expect(rows(page).first()).toContainText('all-player-1');
  expect(await boardRequests()).toEqual([
    '/v1/qv/leaderboard/kd?range=week&page_size=50&sort=kills',
    '/v1/qv/leaderboard/kd?range=all&page_size=50&sort=kills',
  ]);
});

test('each board keeps its list: switching back shows the old list under "加载中…" until the answer', async ({ page }) => {
  await openBoard(page);
  await expect(rows(page)).toHaveCount(5);
  await page.getByRole('button', { name: '武器排行' }).click();
  await expect(page.getByText('武器排行榜')).toBeVisible();
  await expect(rows(page).first()).toContainText('近战');
  await expect(rows(page).nth(1)).toContainText('余烬卡宾枪');
  await page.screenshot({ path: screenshotPath('leaderboard-weapons') });

  await fakeApi.override({ method: 'GET', path: '/v1/qv/leaderboard/kd', hold: true, times: 1 });
  await page.getByRole('button', { name: '击杀排行' }).click();
  await expect(page.getByText('加载中…')).toBeVisible();
  await expect(page.getByText('击杀排行榜')).toBeVisible();
  await expect(rows(page).first()).toContainText('week-player-1');
  await fakeApi.release();
  await expect(page.getByText('加载中…')).toHaveCount(0);
});

test('a range changed while a request runs: the older answer is never shown, loading stays until the newer ends', async ({ page }) => {
  await openBoard(page);
  await expect(rows(page)).toHaveCount(5);
  await fakeApi.override({ method: 'GET', path: '/v1/qv/leaderboard/kd', hold: true, times: 1 });
  await fakeApi.override({ method: 'GET', path: '/v1/qv/leaderboard/kd', hold: true, times: 1 });
  await page.getByRole('button', { name: '今日' }).click();
  await expect.poll(() => fakeApi.held()).toBe(1);
  await page.getByRole('button', { name: '本月' }).click();
  await expect.poll(() => fakeApi.held()).toBe(2);
  await fakeApi.release(1);
  await answered(page, 'today');
  await expect(page.getByText('加载中…')).toBeVisible();
  await expect(rows(page).first()).toContainText('week-player-1');
  await fakeApi.release();
  await answered(page, 'month');
  await expect(rows(page).first()).toContainText('month-player-1');
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await expect(page.getByText('today-player-1')).toHaveCount(0);
  await expect(page.getByRole('button', { name: '本月' })).toHaveAttribute('aria-pressed', 'true');
});

test('a failure after a success keeps the rows without a message; an empty list shows the header and "暂无数据"', async ({ page }) => {
  await openBoard(page);
  await expect(rows(page)).toHaveCount(5);
  await fakeApi.override({ method: 'GET', path: '/v1/qv/leaderboard/kd', status: 500, times: 1 });
  await page.getByRole('button', { name: '昨日' }).click();
  await answered(page, 'yesterday');
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await expect(rows(page).first()).toContainText('week-player-1');
  await expect(page.getByRole('alert')).toHaveCount(0);

  await fakeApi.override({
    method: 'GET',
    path: '/v1/qv/leaderboard/kd',
    body: ok([{ name: 'odd', kills: 1, deaths: 0, kd: 'inf' }]),
    times: 1,
  });
  await page.getByRole('button', { name: '今日' }).click();
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page).first()).toContainText('—');
  await expect(rows(page).first().getByTestId('input-device')).toHaveText('?未知');

  await fakeApi.override({ method: 'GET', path: '/v1/qv/leaderboard/kd', body: ok([]), times: 1 });
  await page.getByRole('button', { name: '全部' }).click();
  await expect(page.getByText('暂无数据')).toBeVisible();
  await expect(page.getByTestId('board-table').locator('th')).toHaveCount(6);
  await expect(rows(page)).toHaveCount(0);
});

test('row texts are shown as text, never as markup', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.override({
    method: 'GET',
    path: '/v1/qv/leaderboard/weapon',
    body: ok([{ name: markup, weapon: markup, input_device: markup, kills: 1, deaths: 1, kd: 1 }]),
  });
  await openBoard(page);
  await page.getByRole('button', { name: '武器排行' }).click();
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page).first()).toContainText(markup);
  expect(await page.locator('main img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
