// The servers view and the community tab against the real back end: the
// headless host behind the loopback WebSocket relay, the fake community API.
// Commands the host does not offer yet answer with their "not available"
// text; each test accepts that answer or the real one and checks what each
// must show.

import net from 'node:net';

import { expect, test } from './test';

import { startHostRelay } from './host-relay.mjs';
import { fakeApi, pageOrigin, requireHost, screenshotPath } from './support';

const notAvailable = (cmd: string) => `该功能暂未开放: ${cmd}`;

test.beforeEach(async () => {
  await fakeApi.reset();
});

/** A loopback listener that counts the connections it accepts. */
async function listen(): Promise<{ port: number; accepted: () => number; close: () => Promise<void> }> {
  let accepted = 0;
  const server = net.createServer((socket) => {
    accepted += 1;
    socket.destroy();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as net.AddressInfo).port;
  return { port, accepted: () => accepted, close: () => new Promise((resolve) => server.close(() => resolve())) };
}

test('the servers view probes a loopback listener through the real ping_host', async ({ page }) => {
  const hostBin = requireHost();
  const open = await listen();
  const closed = await listen();
  await closed.close();
  await fakeApi.fixtures({
    servers: [
      { name: 'listening', ip: '127.0.0.1', port: open.port, player_count: 2 },
      { name: 'closed', ip: '127.0.0.1', port: closed.port, player_count: 1 },
      { name: 'bad-port', ip: '127.0.0.1', port: 70000, player_count: 1 },
    ],
  });
  const relay = await startHostRelay({ hostBin });
  try {
    await page.goto(`${pageOrigin()}/?transport=ws&port=${relay.port}`);
    await page.locator('[data-view-id="servers"]').click();
    const latency = (name: string) =>
      page.locator(`[data-testid="server-card"][data-server-name="${name}"]`).getByTestId('server-latency');
    for (const name of ['listening', 'closed', 'bad-port']) {
      await expect(latency(name)).not.toHaveText('测速中…', { timeout: 10_000 });
    }
    await page.screenshot({ path: screenshotPath('servers-host') });

    // A port outside 16 bits is refused by the bridge before any probe.
    await expect(latency('bad-port')).toHaveText('超时');
    const refusal = await latency('bad-port').locator('span').getAttribute('title');
    expect(refusal).toMatch(/port/);

    const shown = await latency('listening').textContent();
    console.log(`ping_host of a listener shows "${shown}"; a 70000 port: "${refusal}"`);
    expect(shown).toMatch(/^\d+ ms$/);
    expect(open.accepted()).toBeGreaterThan(0);
    await expect(latency('closed')).toHaveText('超时');
    const why = await latency('closed').locator('span').getAttribute('title');
    expect(why).not.toBe('');
    expect(why).not.toBe(notAvailable('ping_host'));
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
    await open.close();
  }
});

test('"预览应用" of a community config reaches the real preview command', async ({ page }) => {
  const hostBin = requireHost();
  const relay = await startHostRelay({ hostBin });
  const entry = (key: string, label: string, section: string) => ({
    key,
    label,
    section,
    present: false,
    value: null,
    values: [],
    locations: [],
    conflict: false,
  });
  const snapshot = (game: string) => ({
    game,
    detected: true,
    root_path: `/nowhere/${game}`,
    files: [],
    entries: [entry('mouse_sensitivity', '鼠标灵敏度', 'mouse_keyboard'), entry('fov_scale', '视野缩放', 'fov')],
  });
  try {
    // The scan comes with the page: the host's temporary home has no game.
    await page.addInitScript((c) => {
      (window as unknown as { __QHV_COMPARISON__: unknown }).__QHV_COMPARISON__ = c;
    }, { vorn: snapshot('vorn'), qv: snapshot('qv') });
    await page.goto(`${pageOrigin()}/?transport=ws&port=${relay.port}&harness=community`);
    await page.getByTestId('config-row').filter({ hasText: '低灵敏度' }).click();
    await page.getByRole('button', { name: '预览应用' }).click();
    await expect(page.getByTestId('harness-busy')).toHaveText('false');
    // The stand-in config holds a controller key that the preview refuses by name: the
    // answer comes from the back end's own check of the content, not from the bridge.
    await expect(page.getByTestId('notice')).toHaveText('第 2 行包含不允许的配置项 gamepad_look_speed');
    await expect(page.getByTestId('notice')).toHaveAttribute('data-kind', 'error');
    await expect(page.getByTestId('pending')).toHaveCount(0);
  } catch (err) {
    console.log(`host stderr:\n${relay.stderr()}`);
    throw err;
  } finally {
    await relay.close();
  }
});
