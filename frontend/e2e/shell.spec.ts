import { expect, test } from './test';

import { launcherBuild } from '../launcher-build';
import { fakeApi, openWithFake, screenshotPath } from './support';

const labels = ['首页', '服务器', '排行榜', '组队', '我的', '启动项', '配置同步', '设置', '关于'];

test.beforeEach(async () => {
  await fakeApi.reset();
});

test('opens on home with the nine entries, the login button and the version', async ({ page }) => {
  await openWithFake(page);
  const entries = page.locator('nav [data-view-id]');
  await expect(entries).toHaveText(labels.map((l) => new RegExp(l)));
  await expect(page.locator('nav [aria-current="page"]')).toHaveText(/首页/);
  await expect(page.getByTestId('home-view')).toBeVisible();
  await expect(page.getByTestId('login-button')).toHaveAttribute('title', '使用 AppKey 登录');
  await expect(page.getByTestId('login-button')).toHaveAttribute('aria-expanded', 'false');
  await expect(page.locator('nav')).toContainText(`v${launcherBuild().version}`);
  await expect(page).toHaveTitle('QHV 中国镜像启动器');
  await page.screenshot({ path: screenshotPath('shell-home') });
});

test('switches views and leaves the active view alone when it is clicked again', async ({ page }) => {
  await openWithFake(page);
  await page.locator('[data-view-id="servers"]').click();
  await expect(page.locator('nav [aria-current="page"]')).toHaveText(/服务器/);
  await expect(page.locator('main')).toHaveAttribute('data-view', 'servers');
  // Whatever the view is, its root element must survive the second click.
  const before = await page.locator('main > *').first().elementHandle();
  await page.locator('[data-view-id="servers"]').click();
  expect(await before?.evaluate((el) => el.isConnected)).toBe(true);
  await page.locator('[data-view-id="about"]').click();
  expect(await before?.evaluate((el) => el.isConnected)).toBe(false);
});

test('the login popover closes on an outside press, on Escape and on navigation, not on presses inside', async ({ page }) => {
  await openWithFake(page);
  const button = page.getByTestId('login-button');
  const popover = page.getByTestId('login-popover');

  await button.click();
  await expect(popover).toBeVisible();
  await expect(button).toHaveAttribute('aria-expanded', 'true');
  const field = popover.getByPlaceholder('请输入 AppKey');
  await expect(field).toBeFocused();
  await expect(field).toHaveAttribute('type', 'password');
  await field.fill('typed');
  await popover.getByText('使用 AppKey 登录').click();
  await expect(popover).toBeVisible();
  await expect(popover.getByRole('button', { name: '登录' })).toBeEnabled();
  await page.locator('main').click({ position: { x: 600, y: 400 } });
  await expect(popover).toBeHidden();
  await expect(button).toHaveAttribute('aria-expanded', 'false');

  await button.click();
  await expect(popover).toBeVisible();
  // The typed text lives in the column, so it survives closing the popover.
  await expect(popover.getByPlaceholder('请输入 AppKey')).toHaveValue('typed');
  await page.keyboard.press('Escape');
  await expect(popover).toBeHidden();

  await button.click();
  await page.locator('[data-view-id="settings"]').click();
  await expect(popover).toBeHidden();
  await expect(page.locator('main')).toHaveAttribute('data-view', 'settings');

  // The button toggles.
  await button.click();
  await expect(popover).toBeVisible();
  await button.click();
  await expect(popover).toBeHidden();
});

test('the submit button stays disabled while the field holds only blanks', async ({ page }) => {
  await openWithFake(page);
  await page.getByTestId('login-button').click();
  const popover = page.getByTestId('login-popover');
  await popover.getByPlaceholder('请输入 AppKey').fill('   ');
  await expect(popover.getByRole('button', { name: '登录' })).toBeDisabled();
  await page.keyboard.press('Enter');
  await expect(popover).toBeVisible();
  // Nothing but the home view's server list was asked for.
  expect((await fakeApi.log()).filter((e) => e.path !== '/v1/qv/server')).toEqual([]);
});

test('fills the smallest window exactly; a short window scrolls the entry list only', async ({ page }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  await openWithFake(page);
  const sizes = await page.evaluate(() => ({
    scroll: document.documentElement.scrollHeight,
    inner: window.innerHeight,
    root: document.getElementById('root')?.getBoundingClientRect().height,
  }));
  expect(sizes.scroll).toBe(720);
  expect(sizes.root).toBe(720);

  await page.setViewportSize({ width: 1100, height: 420 });
  await expect(page.getByTestId('login-button')).toBeInViewport();
  await expect(page.locator('nav').getByText(`v${launcherBuild().version}`)).toBeInViewport();
  const list = page.locator('nav [role="list"]');
  const overflow = await list.evaluate((el) => el.scrollHeight > el.clientHeight);
  expect(overflow).toBe(true);
  expect(await page.evaluate(() => document.documentElement.scrollHeight)).toBe(420);
});

test('a focused field shows the blue border and ring', async ({ page }) => {
  await openWithFake(page);
  await page.getByTestId('login-button').click();
  const field = page.getByPlaceholder('请输入 AppKey');
  await expect(field).toBeFocused();
  await expect(field).toHaveCSS('border-top-color', 'rgb(91, 141, 239)');
  await expect(field).toHaveCSS('box-shadow', /rgba\(91, 141, 239, 0\.18/);
  await expect(field).toHaveCSS('padding', '8px 12px');
  // The panel style wins over the popover's own rounder, stronger-shadowed classes.
  const popover = page.getByTestId('login-popover');
  await expect(popover).toHaveCSS('border-radius', '14px');
  await expect(popover).toHaveCSS(
    'box-shadow',
    'rgba(0, 0, 0, 0.45) 0px 10px 30px 0px, rgba(255, 255, 255, 0.04) 0px 1px 0px 0px inset',
  );
  const selection = await page.evaluate(() => getComputedStyle(document.body, '::selection').backgroundColor);
  expect(selection).toBe('rgba(91, 141, 239, 0.4)');
});

test('the served document is the one embedded: one module script and one stylesheet under /assets/', async ({ page }) => {
  await openWithFake(page);
  const html = await (await page.request.get(page.url().split('?')[0] ?? '')).text();
  expect(html).toContain('<html lang="zh-CN">');
  expect(html).toContain('<meta charset="UTF-8" />');
  expect(html).toContain('<div id="root"></div>');
  const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
  const styles = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)].map((m) => m[0]);
  expect(scripts).toHaveLength(1);
  expect(scripts[0]).toMatch(/^<script type="module" crossorigin src="\/assets\/index-[\w-]{8}\.js">$/);
  expect(styles).toHaveLength(1);
  expect(styles[0]).toMatch(/crossorigin href="\/assets\/index-[\w-]{8}\.css"/);
  expect(html).not.toMatch(/<style|<script>[^<]/);
  expect(html.indexOf('<script')).toBeLessThan(html.indexOf('<link rel="stylesheet"'));
});
