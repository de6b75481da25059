import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { fakeApi, openWithFake, screenshotPath } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

async function typeKey(page: Page, key: string) {
  await page.getByTestId('login-button').click();
  const field = page.getByTestId('login-popover').getByPlaceholder('请输入 AppKey');
  await field.fill(key);
  await field.press('Enter');
}

const meRequests = async () => (await fakeApi.log()).filter((e) => e.path === '/v1/qv/user/me');

test('a good key logs in: the header carries the key, the key goes to the protected store', async ({ page }) => {
  const fake = await openWithFake(page);
  await typeKey(page, '  key-alice  ');
  const button = page.getByTestId('login-button');
  await expect(page.getByTestId('login-popover')).toBeHidden();
  await expect(button).toHaveAttribute('title', '已登录：Alice');
  await expect(button).toContainText('A');
  await expect(button).toContainText('Alice');

  expect(await meRequests()).toEqual([
    { method: 'GET', path: '/v1/qv/user/me', query: '', appKey: 'key-alice', body: null },
  ]);
  expect(await fake.appKey()).toBe('key-alice');
  const storage = await page.evaluate(() => ({ ...localStorage }));
  expect(JSON.parse(storage.qv_user_info ?? 'null')).toEqual({ player_id: 1001, player_name: 'Alice' });
  expect(JSON.stringify(storage)).not.toContain('key-alice');

  // The field was emptied after the successful login.
  await page.getByTestId('login-button').click();
  await page.getByTestId('login-popover').getByRole('button', { name: '退出登录' }).click();
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', '使用 AppKey 登录');
  await page.getByTestId('login-button').click();
  await expect(page.getByPlaceholder('请输入 AppKey')).toHaveValue('');
  expect(await fake.appKey()).toBeNull();
  expect(await page.evaluate(() => localStorage.getItem('qv_user_info'))).toBeNull();
});

test('a refused key keeps the popover open with the error and the typed key', async ({ page }) => {
  const fake = await openWithFake(page);
  await typeKey(page, 'key-wrong');
  const popover = page.getByTestId('login-popover');
  await expect(popover.getByRole('alert')).toHaveText('AppKey 无效或网络错误');
  await expect(popover.getByPlaceholder('请输入 AppKey')).toHaveValue('key-wrong');
  await page.screenshot({ path: screenshotPath('shell-popover-refused') });
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', '使用 AppKey 登录');
  expect((await meRequests()).map((e) => e.appKey)).toEqual(['key-wrong']);
  expect(await fake.appKey()).toBeNull();
});

test('a refused envelope code and a slow answer: the button shows progress, then the error', async ({ page }) => {
  await fakeApi.override({ method: 'GET', path: '/v1/qv/user/me', code: 'E401', msg: '已失效', delayMs: 600, times: 1 });
  await openWithFake(page);
  await typeKey(page, 'key-alice');
  const popover = page.getByTestId('login-popover');
  await expect(popover.getByRole('button', { name: '登录中…' })).toBeDisabled();
  await expect(popover.getByRole('alert')).toHaveText('AppKey 无效或网络错误');
  await expect(popover.getByRole('button', { name: '登录' })).toBeEnabled();
});

test('a stored key is checked again at start; "查看我的" opens the profile view', async ({ page }) => {
  await openWithFake(page, {
    script: { appKey: 'key-bob' },
    localStorage: { qv_user_info: JSON.stringify({ player_name: 'stale' }) },
  });
  const button = page.getByTestId('login-button');
  await expect(button).toHaveAttribute('title', '已登录：bob');
  await expect(button).toContainText('B');
  expect((await meRequests()).map((e) => e.appKey)).toEqual(['key-bob']);
  await button.click();
  await expect(page.getByTestId('popover-player-name')).toHaveText('bob');
  await page.screenshot({ path: screenshotPath('shell-popover-logged-in') });
  await page.getByTestId('login-popover').getByRole('button', { name: '查看我的' }).click();
  await expect(page.getByTestId('login-popover')).toBeHidden();
  await expect(page.locator('main')).toHaveAttribute('data-view', 'profile');
});

test('a stored key the service refuses at start logs out and removes both entries', async ({ page }) => {
  const fake = await openWithFake(page, {
    script: { appKey: 'key-revoked' },
    localStorage: { qv_user_info: JSON.stringify({ player_name: 'Old' }) },
  });
  await expect.poll(() => fake.appKey()).toBeNull();
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', '使用 AppKey 登录');
  expect(await page.evaluate(() => localStorage.getItem('qv_user_info'))).toBeNull();
  expect((await fake.calls('delete_app_key')).length).toBe(1);
});

test('a key left in local storage by an older page is moved into the protected store', async ({ page }) => {
  const fake = await openWithFake(page, { localStorage: { qv_app_key: 'key-alice' } });
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', '已登录：Alice');
  expect((await fake.calls('set_app_key')).map((c) => c.args)).toEqual([{ key: 'key-alice' }]);
  expect(await page.evaluate(() => localStorage.getItem('qv_app_key'))).toBeNull();
  expect(await fake.appKey()).toBe('key-alice');
});

test('a player name is shown as text, never as markup', async ({ page }) => {
  const name = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.addUsers({ 'key-html': { player_id: 9, player_name: name } });
  await openWithFake(page);
  await typeKey(page, 'key-html');
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', `已登录：${name}`);
  await page.getByTestId('login-button').click();
  await expect(page.getByTestId('popover-player-name')).toHaveText(name);
  expect(await page.locator('nav img, [data-testid="login-popover"] img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
