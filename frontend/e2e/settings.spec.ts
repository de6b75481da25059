import { expect, test } from './test';

import { openWithFake } from './support';

const stored = {
  schema_version: 1,
  selected_channel: '',
  channels: { LIVE: { installed: false, version: null, key: 'k1', installed_languages: [] } },
  library_root: '',
  mirror_domain: 'mirror.qhv-cn.example',
  dashboard_api_url: 'https://dashboard.qhv-cn.example/api/v1/qv/launcher/config',
  update_strategy: 'patch',
  launch_option_selection: null,
  proxy_mode: { kind: 'custom', url: 'http://127.0.0.1:7890' },
  concurrent_downloads: 4,
  download_hd_textures: false,
  launch_via_ea_app: true,
  last_known_official_install_path: 'C:/Old',
};

const harness = { query: { harness: 'settings' } };

test('saves queue up: the second waits for the first and carries its change', async ({ page }) => {
  const fake = await openWithFake(page, {
    ...harness,
    script: { settings: stored, answers: { save_settings: [{ pending: true }] } },
  });
  await expect(page.getByTestId('settings-loading')).toHaveText('false');
  await page.evaluate(() => {
    void window.__QHV_SETTINGS__?.update({ selected_channel: 'LIVE' });
    void window.__QHV_SETTINGS__?.update({ proxy_mode: { kind: 'system' } });
  });
  await expect.poll(() => fake.pendingCount('save_settings')).toBe(1);
  expect((await fake.calls('save_settings')).length).toBe(1);
  await fake.resolvePending('save_settings', null);
  await expect.poll(async () => (await fake.calls('save_settings')).length).toBe(2);
  const [first, second] = (await fake.calls('save_settings')).map((c) => c.args.settings);
  expect(first).toEqual({ ...stored, selected_channel: 'LIVE' });
  expect(second).toEqual({ ...stored, selected_channel: 'LIVE', proxy_mode: { kind: 'system' } });
  await expect(page.getByTestId('settings-json')).toContainText('"proxy_mode":{"kind":"system"}');
});

test('a refused save rejects with the back end kind and message and keeps the page copy', async ({ page }) => {
  await openWithFake(page, {
    ...harness,
    script: {
      settings: stored,
      answers: { save_settings: [{ error: { kind: 'http', message: '网络错误: 代理 URL 无效: nope' } }] },
    },
  });
  await expect(page.getByTestId('settings-loading')).toHaveText('false');
  const outcome = await page.evaluate(async () => {
    try {
      await window.__QHV_SETTINGS__?.update({ proxy_mode: { kind: 'custom', url: 'nope' } });
      return 'saved';
    } catch (err) {
      const e = err as { name: string; kind: string; message: string };
      return { name: e.name, kind: e.kind, message: e.message };
    }
  });
  expect(outcome).toEqual({ name: 'InvokeError', kind: 'http', message: '网络错误: 代理 URL 无效: nope' });
  expect(JSON.parse((await page.getByTestId('settings-json').textContent()) ?? 'null')).toEqual(stored);
  await expect(page.getByTestId('settings-error')).toHaveText('');
});

test('a job that ends makes the page reload its settings', async ({ page }) => {
  const fake = await openWithFake(page, { ...harness, script: { settings: stored } });
  await expect(page.getByTestId('settings-loading')).toHaveText('false');
  await fake.listening('install://progress');
  expect((await fake.calls('load_settings')).length).toBe(1);
  await page.evaluate((installed) => {
    if (window.__QHV_FAKE__) window.__QHV_FAKE__.settings = installed;
  }, { ...stored, selected_channel: 'LIVE', channels: { LIVE: { installed: true, version: '2.0-live' } } });
  const progress = {
    job_id: 'j1',
    phase: { phase: 'complete' },
    file_index: 3,
    file_count: 3,
    bytes_done: 9,
    bytes_total: 9,
    current_file: '',
    speed_bps: 0,
    eta_seconds: 0,
  };
  await fake.emit('install://progress', progress);
  await expect(page.getByTestId('settings-json')).toContainText('"version":"2.0-live"');
  expect((await fake.calls('load_settings')).length).toBe(2);
});
