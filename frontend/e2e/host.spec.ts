// One run of the page against the real back end: the headless launcher host
// behind the loopback WebSocket relay.

import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';

import { expect, test } from '@playwright/test';

import { launcherBuild } from '../launcher-build';
import { startHostRelay } from './host-relay.mjs';
import { pageOrigin, requireHost } from './support';

async function findFile(dir: string, name: string): Promise<string | null> {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isFile() && entry.name === name) return full;
    if (entry.isDirectory()) {
      const found = await findFile(full, name);
      if (found) return found;
    }
  }
  return null;
}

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
