import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { answerReceived, fakeApi, openWithFake, screenshotPath } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

const statRequests = async () =>
  (await fakeApi.log()).filter((e) => e.path.startsWith('/v1/qv/players/')).map((e) => [e.path, e.query, e.appKey]);

async function openProfile(page: Page, appKey: string | null) {
  await openWithFake(page, { script: { appKey } });
  if (appKey !== null) await expect(page.getByTestId('login-button')).toHaveAttribute('title', /^已登录：/);
  await page.locator('[data-view-id="profile"]').click();
}

test('without a user only the hint shows and nothing is requested', async ({ page }) => {
  await openProfile(page, null);
  await expect(page.getByTestId('profile-view')).toHaveText('请先点击左下角的「登录」并输入 AppKey，再查看个人数据。');
  expect(await statRequests()).toEqual([]);
});

test('both requests go out together for "all" with the name encoded; the card and both tables fill', async ({ page }) => {
  await fakeApi.addUsers({ 'key-ann': { player_id: 3, player_name: 'ann Lee/王' } });
  const segment = 'ann%20Lee%2F%E7%8E%8B';
  await fakeApi.override({ method: 'GET', path: `/v1/qv/players/${segment}/vs_all`, hold: true, times: 1 });
  await openProfile(page, 'key-ann');
  // The opponents answer is held, so the weapons request did not wait for it.
  await expect.poll(() => fakeApi.held()).toBe(1);
  await expect.poll(async () => (await statRequests()).length).toBe(2);
  const query = '?page_size=50&sort=kills&range=all';
  expect(await statRequests()).toEqual(
    expect.arrayContaining([
      [`/v1/qv/players/${segment}/vs_all`, query, null],
      [`/v1/qv/players/${segment}/weapons`, query, null],
    ]),
  );
  await expect(page.getByText('加载中…')).toBeVisible();
  await expect(page.getByRole('button', { name: '全部' })).toHaveAttribute('aria-pressed', 'true');
  await fakeApi.release();

  await expect(page.getByTestId('avatar')).toHaveText('A');
  await expect(page.getByTestId('player-name')).toHaveText('ann Lee/王');
  await expect(page.getByTestId('totals')).toHaveText(/击杀 6 死亡 10 K\/D 0\.60/);
  await expect(page.getByTestId('nemesis')).toHaveText(/宿敌：all-rival\s*🎮手柄\s*\(被击杀 9 次\)/);
  await expect(page.getByTestId('opponent-row')).toHaveText([/all-rival\s*🎮手柄\s*4\s*9\s*0\.44/, /ann Lee\/王-friend\s*\?未知\s*2\s*1\s*2\.00/]);
  await expect(page.getByTestId('weapon-row')).toHaveText([/余烬卡宾枪\s*5\s*2\s*2\.50/, /余烬卡宾枪\s*1\s*1\s*1\.00/]);
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await page.screenshot({ path: screenshotPath('profile') });
});

test('a range change empties the card and tables at once; a weapons failure shows nothing at all', async ({ page }) => {
  await openProfile(page, 'key-alice');
  await expect(page.getByTestId('opponent-row')).toHaveCount(2);
  await expect(page.getByRole('button', { name: /^(今日|昨日|本周|上周|本月|全部)$/ })).toHaveText(['今日', '昨日', '本周', '上周', '本月', '全部']);

  await fakeApi.override({ method: 'GET', path: '/v1/qv/players/Alice/vs_all', hold: true, times: 1 });
  await page.getByRole('button', { name: '上周' }).click();
  await expect(page.getByText('加载中…')).toBeVisible();
  await expect(page.getByTestId('opponent-row')).toHaveCount(0);
  await expect(page.getByTestId('totals')).toHaveCount(0);
  await fakeApi.release();
  await expect(page.getByTestId('opponent-row').first()).toContainText('last_week-rival');

  await fakeApi.override({ method: 'GET', path: '/v1/qv/players/Alice/weapons', status: 500, times: 1 });
  await page.getByRole('button', { name: '今日' }).click();
  await answerReceived(page, 'weapons?page_size=50&sort=kills&range=today');
  await answerReceived(page, 'vs_all?page_size=50&sort=kills&range=today');
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await expect(page.getByTestId('opponent-row')).toHaveCount(0);
  await expect(page.getByTestId('weapon-row')).toHaveCount(0);
  await expect(page.getByTestId('totals')).toHaveCount(0);
  await expect(page.getByTestId('nemesis')).toHaveCount(0);
  await expect(page.getByText('暂无数据')).toHaveCount(0);
  await expect(page.getByTestId('opponents-table').locator('th')).toHaveCount(5);
});

test('logging out while the view is shown replaces it with the hint; the held answer is dropped', async ({ page }) => {
  await fakeApi.override({ method: 'GET', path: '/v1/qv/players/Alice/vs_all', hold: true, times: 1 });
  await openProfile(page, 'key-alice');
  await expect.poll(() => fakeApi.held()).toBe(1);
  await page.getByTestId('login-button').click();
  await page.getByTestId('login-popover').getByRole('button', { name: '退出登录' }).click();
  await expect(page.getByTestId('profile-view')).toContainText('请先点击左下角的「登录」');
  await fakeApi.release();
  await answerReceived(page, 'vs_all?');
  await expect(page.getByTestId('profile-view')).toContainText('请先点击左下角的「登录」');
  await expect(page.getByTestId('player-card')).toHaveCount(0);
});

test('the start-up refresh of the user record loads the view again, even with the same name', async ({ page }) => {
  await fakeApi.override({ method: 'GET', path: '/v1/qv/user/me', hold: true, times: 1 });
  await openWithFake(page, {
    script: { appKey: 'key-alice' },
    localStorage: { qv_user_info: JSON.stringify({ player_id: 1001, player_name: 'Alice' }) },
  });
  await page.locator('[data-view-id="profile"]').click();
  await expect(page.getByTestId('opponent-row')).toHaveCount(2);
  expect((await statRequests()).length).toBe(2);
  await expect.poll(() => fakeApi.held()).toBe(1);
  await fakeApi.release();
  await expect.poll(async () => (await statRequests()).length).toBe(4);
  const paths = (await statRequests()).map(([path]) => path).sort();
  expect(paths).toEqual([
    '/v1/qv/players/Alice/vs_all',
    '/v1/qv/players/Alice/vs_all',
    '/v1/qv/players/Alice/weapons',
    '/v1/qv/players/Alice/weapons',
  ]);
  await expect(page.getByTestId('opponent-row')).toHaveCount(2);
});

test('profile texts are shown as text, never as markup', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.addUsers({ 'key-html': { player_id: 5, player_name: markup } });
  await openProfile(page, 'key-html');
  await expect(page.getByTestId('player-name')).toHaveText(markup);
  await expect(page.getByTestId('opponent-row').nth(1)).toContainText(`${markup}-friend`);
  expect(await page.locator('main img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
