import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { fakeApi, openWithFake, screenshotPath } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

const teamLists = async () => (await fakeApi.log()).filter((e) => e.method === 'GET' && e.path === '/v1/qv/teams');
const actions = async () => (await fakeApi.log()).filter((e) => e.method === 'POST');

async function openTeams(page: Page, appKey: string | null = null) {
  await page.clock.install();
  await openWithFake(page, { script: { appKey } });
  if (appKey !== null) await expect(page.getByTestId('login-button')).toHaveAttribute('title', /^已登录：/);
  await page.locator('[data-view-id="teams"]').click();
}

const team = (page: Page, id: string | number) => page.locator(`[data-testid="team-card"][data-team-id="${id}"]`);

test('logged out: the list for everyone, no create button and no action lines', async ({ page }) => {
  await openTeams(page);
  await expect(page.getByText('每 5 秒自动刷新 · 登录入口位于左下角')).toBeVisible();
  const card = team(page, 11);
  await expect(card).toContainText('#11');
  await expect(card.getByTestId('team-status')).toHaveText('招募中');
  // 03:04:05 UTC in Asia/Shanghai.
  await expect(card.getByTestId('team-time')).toHaveText('11:04:05');
  await expect(card.getByTestId('team-member')).toHaveText([/bob\s*队长\s*K\/D 1\.50/]);
  await expect(card.getByTestId('team-free')).toHaveCount(2);
  await expect(page.getByRole('button', { name: '创建队伍 (3人)' })).toHaveCount(0);
  await expect(page.getByTestId('team-actions')).toHaveCount(0);
  expect((await teamLists()).map((e) => [e.query, e.appKey])).toEqual([['?page_size=50', null]]);
  await page.screenshot({ path: screenshotPath('teams-logged-out') });

  await fakeApi.fixtures({ teams: [] });
  await page.clock.runFor(5000);
  await expect(page.getByText('暂无队伍，请从左下角登录后创建')).toBeVisible();
});

test('logged in: create sends slots_needed=2 without a body, the list is not reloaded, the next tick shows the creator line', async ({ page }) => {
  await openTeams(page, 'key-alice');
  await expect(page.getByText('已登录为 Alice · 每 5 秒自动刷新')).toBeVisible();
  await expect(team(page, 11).getByTestId('team-actions').getByRole('button')).toHaveText(['加入']);
  const listsBefore = (await teamLists()).length;
  await page.getByRole('button', { name: '创建队伍 (3人)' }).click();
  await expect.poll(async () => (await actions()).length).toBe(1);
  expect(await actions()).toEqual([
    { method: 'POST', path: '/v1/qv/teams/app/create', query: '?slots_needed=2', appKey: 'key-alice', body: null },
  ]);
  await expect(page.getByRole('button', { name: '创建队伍 (3人)' })).toBeEnabled();
  expect((await teamLists()).length).toBe(listsBefore);
  await expect(team(page, 101)).toHaveCount(0);

  await page.clock.runFor(5000);
  const mine = team(page, 101);
  await expect(mine.getByTestId('team-member')).toHaveText([/Alice\s*队长/]);
  await expect(mine.getByTestId('team-actions').getByRole('button')).toHaveText(['取消队伍']);
  await page.screenshot({ path: screenshotPath('teams-logged-in') });

  // Join, then leave: each outcome shows with the next tick.
  await team(page, 11).getByRole('button', { name: '加入' }).click();
  await expect.poll(async () => (await actions()).length).toBe(2);
  await page.clock.runFor(5000);
  await expect(team(page, 11).getByTestId('team-actions').getByRole('button')).toHaveText(['离开']);
  await team(page, 11).getByRole('button', { name: '离开' }).click();
  await expect.poll(async () => (await actions()).map((a) => a.path).at(-1)).toBe('/v1/qv/teams/app/11/leave');
  await page.clock.runFor(5000);
  await expect(team(page, 11).getByTestId('team-actions').getByRole('button')).toHaveText(['加入']);

  // Logging out takes effect at once.
  await page.getByTestId('login-button').click();
  await page.getByTestId('login-popover').getByRole('button', { name: '退出登录' }).click();
  await expect(page.getByText('每 5 秒自动刷新 · 登录入口位于左下角')).toBeVisible();
  await expect(page.getByTestId('team-actions')).toHaveCount(0);
});

test('membership is exact: a player_id of 7 is not the user whose player_id is "7"', async ({ page }) => {
  await fakeApi.addUsers({ 'key-seven': { player_id: '7', player_name: 'seven' } });
  await fakeApi.fixtures({
    teams: [
      {
        id: 'n7',
        status: 'open',
        created_at: 'not a time',
        creator: { player_id: 7 },
        members: [{ player_id: 7, player_name: 'seven', role: 'creator', kd: 'high' }],
        slots_remaining: 1,
      },
      { id: 's7', status: 'open', creator: { player_id: '7' }, members: [], slots_remaining: 1 },
      { id: 'bare', status: 'open', slots_remaining: 0 },
      { id: 'done', status: 'expired', creator: { player_id: '7' }, members: [], slots_remaining: 2 },
    ],
  });
  await openTeams(page, 'key-seven');
  await expect(team(page, 'n7').getByTestId('team-actions').getByRole('button')).toHaveText(['加入']);
  await expect(team(page, 'n7').getByTestId('team-time')).toHaveText('—');
  await expect(team(page, 'n7').getByTestId('team-member')).toContainText('K/D —');
  // The creator missing from members sees cancel and, with a free place, join.
  await expect(team(page, 's7').getByTestId('team-actions').getByRole('button')).toHaveText(['取消队伍', '加入']);
  await expect(team(page, 'bare').getByTestId('team-member')).toHaveCount(0);
  await expect(team(page, 'bare').getByTestId('team-actions').getByRole('button')).toHaveCount(0);
  await expect(team(page, 'done').getByTestId('team-status')).toHaveText('已过期');
  await expect(team(page, 'done').getByTestId('team-actions')).toHaveCount(0);
});

test('a refused join shows its message; a failed cancel is silent and leaves it; a dot id fails before any request', async ({ page }) => {
  await fakeApi.fixtures({
    teams: [
      { id: 11, status: 'open', creator: { player_id: 1001 }, members: [], slots_remaining: 1 },
      { id: 12, status: 'open', creator: { player_id: 1002 }, members: [], slots_remaining: 1 },
      { id: '..', status: 'open', creator: { player_id: 1002 }, members: [], slots_remaining: 1 },
    ],
  });
  await fakeApi.override({ method: 'POST', path: '/v1/qv/teams/app/12/join', code: 'E409', msg: '队伍已满' });
  await fakeApi.override({ method: 'POST', path: '/v1/qv/teams/app/11/cancel', code: 'E500', msg: '取消失败', hold: true });
  await openTeams(page, 'key-alice');
  await team(page, 12).getByRole('button', { name: '加入' }).click();
  await expect(page.getByRole('alert')).toHaveText('队伍已满');
  await page.screenshot({ path: screenshotPath('teams-refused-join') });
  await team(page, 11).getByRole('button', { name: '取消队伍' }).click();
  await expect.poll(async () => (await actions()).map((a) => a.path)).toEqual([
    '/v1/qv/teams/app/12/join',
    '/v1/qv/teams/app/11/cancel',
  ]);
  // Busy until the refusal's body arrives, then silent: the join message stays.
  const create = page.getByRole('button', { name: '创建队伍 (3人)' });
  await expect.poll(() => fakeApi.held()).toBe(1);
  await expect(create).toBeDisabled();
  await fakeApi.release();
  await expect(create).toBeEnabled();
  await expect(page.getByRole('alert')).toHaveText('队伍已满');

  await team(page, '..').getByRole('button', { name: '加入' }).click();
  await expect(page.getByRole('alert')).toHaveText('无效的路径参数：..');
  expect((await actions()).length).toBe(2);
});

test('a stalled list request is not sent again until it is given up at 15 s; an envelope without data shows nothing; leaving stops the poll', async ({ page }) => {
  await fakeApi.override({ method: 'GET', path: '/v1/qv/teams', hold: true, times: 1 });
  await openTeams(page);
  await expect.poll(() => fakeApi.held()).toBe(1);
  // The ticks every 5 s find the request still open and are skipped...
  await page.clock.runFor(14_000);
  expect((await teamLists()).length).toBe(1);
  await expect(page.getByText('加载中…')).toBeVisible();
  // ...until the client gives it up at 15 s; the next tick asks again.
  await page.clock.runFor(6_000);
  await expect.poll(async () => (await teamLists()).length).toBe(2);
  await expect(team(page, 11)).toBeVisible();
  await fakeApi.release();

  await fakeApi.override({ method: 'GET', path: '/v1/qv/teams', body: { code: '0000', msg: '' } });
  await page.clock.runFor(5000);
  await expect(team(page, 11)).toHaveCount(0);
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await expect(page.getByText(/暂无队伍/)).toHaveCount(0);

  const sent = (await teamLists()).length;
  await page.locator('[data-view-id="home"]').click();
  await page.clock.runFor(30_000);
  expect((await teamLists()).length).toBe(sent);
});

test('team texts are shown as text, never as markup', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.fixtures({
    teams: [{ id: markup, status: markup, created_at: markup, creator: { player_id: markup }, members: [{ player_id: 1, player_name: markup, role: 'creator', kd: 1 }], slots_remaining: 1 }],
  });
  await fakeApi.addUsers({ 'key-html': { player_id: 5, player_name: markup } });
  await openTeams(page, 'key-html');
  await expect(page.getByTestId('team-card')).toContainText(`#${markup}`);
  await expect(page.getByTestId('team-member')).toContainText(markup);
  await expect(page.getByText(`已登录为 ${markup} · 每 5 秒自动刷新`)).toBeVisible();
  expect(await page.locator('main img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
