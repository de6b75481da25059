import { expect, test } from './test';
import type { Page } from '@playwright/test';

import { fakeApi, openWithFake, screenshotPath } from './support';
import type { FakeScript } from './support';

test.beforeEach(async () => {
  await fakeApi.reset();
});

const listRequests = async () => (await fakeApi.log()).filter((e) => e.path === '/v1/qv/server');

interface OpenServersOptions {
  script?: FakeScript;
  /** Sets up the fake API for the servers view's own requests (one-shot overrides, held bodies). */
  arm?: () => Promise<unknown>;
}

/**
 * Opens the page and then the servers view. The home view, shown first, asks
 * for the same list: its request must have reached the fake API before `arm`
 * runs, or it would take a one-shot override meant for the servers view.
 * `serverRequests` counts only what was sent from the servers view on.
 */
async function openServers(page: Page, { script = {}, arm }: OpenServersOptions = {}) {
  await page.clock.install();
  const fake = await openWithFake(page, { script });
  await expect(page.getByTestId('home-view')).toBeVisible();
  await expect.poll(async () => (await listRequests()).length).toBe(1);
  await arm?.();
  await page.locator('[data-view-id="servers"]').click();
  const serverRequests = async () => (await listRequests()).slice(1);
  return { fake, serverRequests };
}

const card = (page: Page, name: string) => page.locator(`[data-testid="server-card"][data-server-name="${name}"]`);

test('20 servers: 8 probes at first, each finished probe starts the next, every server once', async ({ page }) => {
  const servers = Array.from({ length: 20 }, (_, i) => ({
    name: `s${i + 1}`,
    ip: '127.0.0.1',
    port: 40000 + i,
    player_count: 1,
  }));
  await fakeApi.fixtures({ servers });
  const { fake } = await openServers(page, { script: { defaults: { ping_host: { pending: true } } } });
  await expect.poll(() => fake.pendingCount('ping_host')).toBe(8);
  await expect(card(page, 's1').getByTestId('server-latency')).toHaveText('测速中…');
  const calls = await fake.calls('ping_host');
  expect(calls.map((c) => c.args)).toEqual(
    servers.slice(0, 8).map((s) => ({ host: '127.0.0.1', port: s.port, timeoutMs: 2000 })),
  );

  for (let done = 1; done <= 20; done += 1) {
    await fake.resolvePending('ping_host', { ok: true, latency_ms: done * 10, error: null });
    const started = Math.min(8 + done, 20);
    await expect.poll(async () => (await fake.calls('ping_host')).length).toBe(started);
    expect(await fake.pendingCount('ping_host')).toBe(started - done);
  }
  expect((await fake.calls('ping_host')).map((c) => c.args.port)).toEqual(servers.map((s) => s.port));
  // The card order follows the latencies as they came in: s1 got 10 ms.
  await expect(page.getByTestId('server-name').first()).toHaveText('s1');
  await expect(card(page, 's1').getByTestId('server-latency')).toHaveText('10 ms');
  await expect(card(page, 's20').getByTestId('server-latency')).toHaveText('200 ms');
});

test('a refresh with the same list keeps the old latencies until the new probes answer', async ({ page }) => {
  const { fake, serverRequests } = await openServers(page, {
    script: {
      answers: {
        ping_host: [
          { value: { ok: true, latency_ms: 12, error: null } },
          { value: { ok: true, latency_ms: 170, error: null } },
          { pending: true },
          { pending: true },
        ],
      },
    },
  });
  const shanghai = card(page, 'QHV 上海 #1').getByTestId('server-latency');
  await expect(shanghai).toHaveText('12 ms');
  await expect(card(page, 'QHV 东京').getByTestId('server-latency')).toHaveText('170 ms');
  await expect(shanghai.locator('span')).toHaveClass(/emerald/);
  await page.screenshot({ path: screenshotPath('servers-list') });

  await page.clock.runFor(30_000);
  await expect.poll(() => fake.pendingCount('ping_host')).toBe(2);
  expect((await serverRequests()).length).toBe(2);
  await expect(shanghai).toHaveText('12 ms');
  await fake.resolvePending('ping_host', { ok: true, latency_ms: 99, error: null });
  await expect(shanghai).toHaveText('99 ms');
  await expect(shanghai.locator('span')).toHaveClass(/amber/);
  await expect(card(page, 'QHV 东京').getByTestId('server-latency')).toHaveText('170 ms');
});

test('latency lines: a reported ping stands in for a failed probe; no address means no probe', async ({ page }) => {
  await fakeApi.fixtures({
    servers: [
      { name: 'ping45', ip: '10.0.0.1', port: 1, player_count: 1, ping: 45 },
      { name: 'ping0', ip: '10.0.0.2', port: 2, player_count: 1, ping: 0 },
      { name: 'refused', ip: '10.0.0.3', port: 70000, player_count: 1 },
      { name: 'zero-ms', ip: '10.0.0.4', port: 4, player_count: 1 },
      { name: 'no-ip', port: 5, player_count: 1 },
      { name: 'port0', ip: '10.0.0.6', port: 0, player_count: 1, ping: 0 },
      { name: 'blank-ip', ip: '   ', port: 7, player_count: 1, ping: 160 },
    ],
  });
  const { fake } = await openServers(page);
  await page.evaluate(() =>
    (window as unknown as { __QHV_FAKE__: { handle: (c: string, h: (a: { host: string; port: number }) => unknown) => void } }).__QHV_FAKE__.handle(
      'ping_host',
      ({ host }) => {
        if (host === '10.0.0.3') throw 'invalid args `port` for command `ping_host`';
        if (host === '10.0.0.4') return { ok: true, latency_ms: 0, error: null };
        return { ok: false, latency_ms: null, error: 'timeout' };
      },
    ),
  );
  await page.locator('[data-view-id="home"]').click();
  await page.locator('[data-view-id="servers"]').click();
  const latency = (name: string) => card(page, name).getByTestId('server-latency');
  await expect(latency('ping45')).toHaveText('45 ms');
  await expect(latency('ping45').locator('span')).toHaveClass(/emerald/);
  await expect(latency('ping0')).toHaveText('超时');
  await expect(latency('ping0').locator('span')).toHaveAttribute('title', 'timeout');
  await expect(latency('refused')).toHaveText('超时');
  await expect(latency('refused').locator('span')).toHaveAttribute('title', 'invalid args `port` for command `ping_host`');
  await expect(latency('zero-ms')).toHaveText('0 ms');
  await expect(latency('no-ip')).toHaveText('延迟未上报');
  await expect(latency('port0')).toHaveText('延迟未上报');
  await expect(latency('blank-ip')).toHaveText('160 ms');
  await expect(latency('blank-ip').locator('span')).toHaveClass(/red/);
  const probed = (await fake.calls('ping_host')).map((c) => c.args.host);
  expect(new Set(probed)).toEqual(new Set(['10.0.0.1', '10.0.0.2', '10.0.0.3', '10.0.0.4']));
});

test('a failed first load shows only the note; a later list appears under it', async ({ page }) => {
  await openServers(page, {
    arm: () => fakeApi.override({ method: 'GET', path: '/v1/qv/server', status: 503, times: 1 }),
  });
  const note = page.getByRole('alert');
  await expect(note).toHaveText('获取服务器列表失败：HTTP 503');
  await expect(page.getByText('加载中…')).toHaveCount(0);
  await expect(page.getByTestId('figure-服务器')).toHaveText('—');
  await expect(page.getByTestId('figure-在线玩家')).toHaveText('0');
  await expect(page.getByTestId('figure-地区')).toHaveText('—');
  await page.screenshot({ path: screenshotPath('servers-failed') });

  await page.clock.runFor(30_000);
  await expect(page.getByTestId('server-card')).toHaveCount(2);
  await expect(note).toHaveText('获取服务器列表失败：HTTP 503');
  await expect(page.getByTestId('figure-服务器')).toHaveText('2');
  await expect(page.getByTestId('figure-在线玩家')).toHaveText('3');
  await expect(page.getByTestId('figure-地区')).toHaveText('2');
});

test('only a card with players opens; its players are grouped by country, unknown last', async ({ page }) => {
  const { serverRequests } = await openServers(page, {
    script: { defaults: { ping_host: { value: { ok: false, latency_ms: null, error: 'timeout' } } } },
  });
  const shanghai = card(page, 'QHV 上海 #1');
  const header = shanghai.getByRole('button');
  await expect(header).toHaveAttribute('aria-expanded', 'false');
  await expect(shanghai).toContainText('地图 · Lobby');
  await expect(shanghai).toContainText('FFA');
  await expect(shanghai).toContainText('中国');
  await expect(shanghai).toContainText('/20');
  await header.click();
  await expect(header).toHaveAttribute('aria-expanded', 'true');
  const groups = shanghai.getByTestId('player-group');
  // Ties by label in the page's zh-CN order: 日本 (ri) before 中国 (zhong).
  await expect(groups).toHaveText([/日本\s*1 人\s*bob/, /中国\s*1 人\s*Alice/, /未知国家\s*1 人\s*carol/]);
  await page.screenshot({ path: screenshotPath('servers-open-card') });

  // An open card stays open across a refresh while its identity is unchanged.
  await page.clock.runFor(30_000);
  await expect.poll(async () => (await serverRequests()).length).toBe(2);
  await expect(groups).toHaveCount(3);

  const tokyo = card(page, 'QHV 东京').getByRole('button');
  await expect(tokyo).toBeDisabled();
  await expect(tokyo).not.toHaveAttribute('aria-expanded', /.*/);
});

test('two records with equal key fields share one probe state and one opened state', async ({ page }) => {
  const twin = { name: 'twin', ip: '127.0.0.1', port: 9, player_count: 1, players: [{ name: 'p', country: 'cn' }] };
  await fakeApi.fixtures({ servers: [twin, { ...twin }] });
  const { fake } = await openServers(page, {
    script: {
      answers: {
        ping_host: [{ value: { ok: true, latency_ms: 33, error: null } }, { value: { ok: true, latency_ms: 33, error: null } }],
      },
    },
  });
  const twins = page.getByTestId('server-card');
  await expect(twins.getByTestId('server-latency')).toHaveText(['33 ms', '33 ms']);
  expect((await fake.calls('ping_host')).length).toBe(2);
  await twins.first().getByRole('button').click();
  await expect(twins.getByTestId('server-players')).toHaveCount(2);
  await twins.nth(1).getByRole('button').click();
  await expect(twins.getByTestId('server-players')).toHaveCount(0);
});

test('a stalled list request is given up after 15 s and asked again at the next tick; leaving the view stops the poll', async ({ page }) => {
  const { serverRequests } = await openServers(page, {
    arm: () => fakeApi.override({ method: 'GET', path: '/v1/qv/server', hold: true, times: 1 }),
  });
  await expect.poll(() => fakeApi.held()).toBe(1);
  await page.clock.runFor(14_000);
  expect((await serverRequests()).length).toBe(1);
  await expect(page.getByTestId('server-card')).toHaveCount(0);
  await page.clock.runFor(16_000);
  await expect.poll(async () => (await serverRequests()).length).toBe(2);
  await expect(page.getByTestId('server-card')).toHaveCount(2);
  await fakeApi.release();

  // Away to a view that does not ask for the list (the home view polls it too).
  await page.locator('[data-view-id="about"]').click();
  await expect(page.getByTestId('about-view')).toBeVisible();
  await page.clock.runFor(120_000);
  expect((await serverRequests()).length).toBe(2);
});

test('server and player texts are shown as text, never as markup', async ({ page }) => {
  const markup = '<img src=x onerror="window.__pwned=1">';
  await fakeApi.fixtures({
    servers: [
      {
        name: markup,
        map: markup,
        playlist: markup,
        region: markup,
        country: markup,
        ip: '127.0.0.1',
        port: 1,
        player_count: 1,
        players: [{ name: markup, country: markup }],
      },
    ],
  });
  await openServers(page, { script: { defaults: { ping_host: { value: { ok: false, latency_ms: null, error: markup } } } } });
  const only = page.getByTestId('server-card');
  await expect(only.getByTestId('server-name')).toHaveText(markup);
  await only.getByRole('button').click();
  await expect(only.getByTestId('player-group')).toContainText(markup);
  await expect(only.getByTestId('server-latency').locator('span')).toHaveAttribute('title', markup);
  expect(await page.locator('main img').count()).toBe(0);
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});
