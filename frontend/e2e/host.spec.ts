// One run of the page against the real back end: the headless launcher host
// behind the loopback WebSocket relay.

import { readFile } from 'node:fs/promises';
import path from 'node:path';

import { expect, test } from './test';

import { launcherBuild } from '../launcher-build';
import { startHostRelay } from './host-relay.mjs';
import { findFile, pageOrigin, requireHost, screenshotPath } from './support';

test('the page loads and saves settings through the headless host', async ({ page }) => {
  const hostBin = requireHost();
  const relay = await startHostRelay({ hostBin });
  try {
    await page.goto(`${pageOrigin()}/?transport=ws&port=${relay.port}&harness=settings`);
    await expect(page.getByTestId('settings-loading')).toHaveText('false');
    await expect(page.getByTestId('settings-error')).toHaveText('');
    const loaded = JSON.parse((await page.getByTestId('settings-json').textContent()) ?? 'null');
    expect(loaded).toMatchObject({ selected_channel: '', proxy_mode: { kind: 'none' }, update_strategy: 'patch' });

    const version = await page.evaluate(() => window.__QHV_INVOKE__?.('get_launcher_version'));
    expect(version).toEqual({ current: launcherBuild().version });

    // A command the host does not have comes back as a bridge text: kind "other".
    const refused = await page.evaluate(() =>
      window.__QHV_INVOKE__?.('no_such_command').then(
        () => null,
        (e: { kind: string; message: string }) => ({ kind: e.kind, message: e.message }),
      ),
    );
    expect(refused?.kind).toBe('other');
    expect(refused?.message).toContain('no_such_command');

    await page.evaluate(() => window.__QHV_SETTINGS__?.update({ selected_channel: 'LIVE' }));
    await expect(page.getByTestId('settings-json')).toContainText('"selected_channel":"LIVE"');
    const file = await findFile(relay.home, 'settings.json');
    expect(file, 'the host wrote settings.json below its temporary configuration folder').not.toBeNull();
    const written = JSON.parse(await readFile(file as string, 'utf8'));
    expect(written.selected_channel).toBe('LIVE');
    expect(written).toMatchObject({ ...loaded, selected_channel: 'LIVE' });
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
  }
});

test('the home view, its wizard, a real repair and the about view through the headless host', async ({ page }) => {
  test.setTimeout(90_000);
  const hostBin = requireHost();
  const relay = await startHostRelay({ hostBin });
  const readSettings = async (): Promise<Record<string, unknown> | null> => {
    const file = await findFile(relay.home, 'settings.json');
    return file === null ? null : (JSON.parse(await readFile(file, 'utf8')) as Record<string, unknown>);
  };
  try {
    await page.goto(`${pageOrigin()}/?transport=ws&port=${relay.port}`);
    // A fresh host: nothing installed or found, so the wizard; the default channel is saved.
    await expect(page.getByTestId('wizard')).toHaveAttribute('data-step', '0');
    await expect.poll(async () => (await readSettings())?.selected_channel, { timeout: 10_000 }).toBe('LIVE');
    await page.getByRole('button', { name: '跳过' }).click();
    await expect(page.getByTestId('main-action')).toHaveText('请先在【设置】中配置代理与镜像');
    await expect(page.getByTestId('main-action')).toBeDisabled();

    // A library root with nothing in it and a mirror nobody answers on.
    const saved = await readSettings();
    const root = path.join(relay.home, 'library');
    await page.evaluate(
      (settings) => window.__QHV_INVOKE__?.('save_settings', { settings }),
      { ...saved, library_root: root, mirror_domain: '127.0.0.1:9', dashboard_api_url: 'http://127.0.0.1:9/config' },
    );
    await page.reload();
    await expect(page.getByTestId('wizard')).toBeVisible();
    await page.getByRole('button', { name: '跳过' }).click();
    await expect(page.getByTestId('main-action')).toHaveText('⬇ 安装游戏');
    await page.getByRole('button', { name: '校验' }).click();
    const panel = page.getByTestId('progress-panel');
    await expect(panel).toBeVisible();
    await expect(panel).toHaveAttribute('data-phase', 'failed', { timeout: 45_000 });
    const reason = (await page.getByTestId('progress-reason').textContent()) ?? '';
    expect(reason).not.toBe('');
    await expect(page.getByTestId('main-action')).toHaveCount(0);
    await page.screenshot({ path: screenshotPath('host-repair-failed') });
    await page.getByRole('button', { name: '关闭' }).click();
    await expect(page.getByTestId('main-action')).toBeVisible();
    await expect(page.getByRole('button', { name: '校验' })).toBeEnabled();

    // The start-up check of this load asked the unreachable dashboard.
    await page.locator('[data-view-id="about"]').click();
    await expect(page.getByTestId('about-version')).toHaveText('v0.36.8 · C++ + React');
    await expect(page.getByTestId('update-check-status')).toContainText('检查失败：', { timeout: 15_000 });
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
  }
});
