import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';

import { FakeBridge, makeDefaultSettings } from '../bridge/fake';
import { setTransport } from '../bridge/transport';
import type { LauncherSettings } from '../bridge';
import { JobsProvider } from '../jobs';
import { progressEvent } from '../testing/progress';
import { SettingsProvider, mergeSettings, useSettings } from './SettingsContext';

const wrapper = ({ children }: { children: ReactNode }) => (
  <JobsProvider>
    <SettingsProvider>{children}</SettingsProvider>
  </JobsProvider>
);

function loaded(): LauncherSettings {
  return {
    ...makeDefaultSettings(),
    selected_channel: '',
    proxy_mode: { kind: 'custom', url: 'http://127.0.0.1:7890' },
    channels: { LIVE: { installed: false, version: null, key: 'k', installed_languages: ['zh'] } },
    future_key: { kept: true },
  };
}

async function mounted(fake: FakeBridge) {
  setTransport(fake);
  const hook = renderHook(() => useSettings(), { wrapper });
  await waitFor(() => expect(hook.result.current.loading).toBe(false));
  return hook;
}

const savedSettings = (fake: FakeBridge) => fake.callsOf('save_settings').map((c) => c.args.settings);

describe('mergeSettings', () => {
  it('replaces a given key whole and keeps every other key', () => {
    const base = loaded();
    const merged = mergeSettings(base, { proxy_mode: { kind: 'system' } });
    expect(merged.proxy_mode).toEqual({ kind: 'system' });
    expect(merged.future_key).toEqual({ kept: true });
    expect(base.proxy_mode).toEqual({ kind: 'custom', url: 'http://127.0.0.1:7890' });
  });
});

describe('SettingsProvider', () => {
  it('does nothing for an update before the first load has ended', async () => {
    const fake = new FakeBridge().answer('load_settings', { pending: true });
    setTransport(fake);
    const { result } = renderHook(() => useSettings(), { wrapper });
    expect(result.current.loading).toBe(true);
    await act(() => result.current.update({ selected_channel: 'LIVE' }));
    expect(fake.callsOf('save_settings')).toHaveLength(0);
    act(() => fake.resolvePending('load_settings', loaded()));
    await waitFor(() => expect(result.current.settings).toEqual(loaded()));
    expect(fake.callsOf('save_settings')).toHaveLength(0);
  });

  it('sends the whole loaded object with only the given key changed', async () => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    await act(() => result.current.update({ selected_channel: 'LIVE' }));
    expect(savedSettings(fake)).toEqual([{ ...loaded(), selected_channel: 'LIVE' }]);
    expect(result.current.settings?.selected_channel).toBe('LIVE');
  });

  it('drops the old proxy url when the mode switches to system', async () => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    await act(() => result.current.update({ proxy_mode: { kind: 'system' } }));
    expect(savedSettings(fake)[0]).toMatchObject({ proxy_mode: { kind: 'system' } });
    expect((savedSettings(fake)[0] as LauncherSettings).proxy_mode).not.toHaveProperty('url');
  });

  it('keeps its copy and rejects the caller when the back end refuses a save', async () => {
    const fake = new FakeBridge({ settings: loaded() }).answer('save_settings', {
      error: { kind: 'http', message: '网络错误: 代理 URL 无效: bad' },
    });
    const { result } = await mounted(fake);
    let caught: unknown = null;
    await act(async () => {
      await result.current.update({ proxy_mode: { kind: 'custom', url: 'bad' } }).catch((e: unknown) => {
        caught = e;
      });
    });
    expect(caught).toMatchObject({ name: 'InvokeError', kind: 'http', message: '网络错误: 代理 URL 无效: bad' });
    expect(result.current.settings).toEqual(loaded());
    expect(result.current.error).toBeNull();
  });

  it('queues updates: each merges onto the result of the one before', async () => {
    const fake = new FakeBridge({ settings: loaded() }).answer(
      'save_settings',
      { pending: true },
      { error: { kind: 'io', message: 'IO 错误: disk full' } },
    );
    const { result } = await mounted(fake);
    let first!: Promise<void>;
    let second!: Promise<void>;
    let third!: Promise<void>;
    act(() => {
      first = result.current.update({ selected_channel: 'LIVE' });
      second = result.current.update({ library_root: 'D:/Games' });
      third = result.current.update({ concurrent_downloads: 8 });
    });
    await act(async () => {});
    // The second save waits for the first one to end.
    expect(fake.callsOf('save_settings')).toHaveLength(1);
    await act(async () => {
      fake.resolvePending('save_settings', null);
      await first;
      await second.catch(() => undefined);
      await third;
    });
    await expect(second).rejects.toMatchObject({ kind: 'io' });
    expect(savedSettings(fake)).toEqual([
      { ...loaded(), selected_channel: 'LIVE' },
      { ...loaded(), selected_channel: 'LIVE', library_root: 'D:/Games' },
      // The refused second change is not carried on.
      { ...loaded(), selected_channel: 'LIVE', concurrent_downloads: 8 },
    ]);
    expect(result.current.settings).toEqual({ ...loaded(), selected_channel: 'LIVE', concurrent_downloads: 8 });
  });

  it('keeps the last good copy when a reload fails and clears the error on the next success', async () => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    fake.answer('load_settings', { error: 'Command load_settings not found' });
    await act(() => result.current.reload());
    expect(result.current.error).toBe('Command load_settings not found');
    expect(result.current.settings).toEqual(loaded());
    await act(() => result.current.reload());
    expect(result.current.error).toBeNull();
  });

  it('leaves settings null and sets the error when the first load fails', async () => {
    const fake = new FakeBridge().answer('load_settings', { error: { kind: 'io', message: 'IO 错误: denied' } });
    const { result } = await mounted(fake);
    expect(result.current.settings).toBeNull();
    expect(result.current.error).toBe('IO 错误: denied');
  });

  it('reloads when any job reaches a final phase, so a later save carries the installed channel', async () => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    const base = progressEvent();
    // The job wrote the back end's settings behind the page's back.
    fake.settings = { ...loaded(), channels: { LIVE: { installed: true, version: '1.2-live' } } };
    act(() => fake.emit('install://progress', base));
    expect(fake.callsOf('load_settings')).toHaveLength(1);
    await act(async () => fake.emit('install://progress', { ...base, phase: { phase: 'complete' } }));
    await waitFor(() => expect(result.current.settings?.channels.LIVE?.installed).toBe(true));
    await act(() => result.current.update({ selected_channel: 'LIVE' }));
    expect((savedSettings(fake)[0] as LauncherSettings).channels.LIVE).toEqual({ installed: true, version: '1.2-live' });
    for (const phase of [{ phase: 'failed', reason: 'x' }, { phase: 'cancelled' }] as const) {
      await act(async () => fake.emit('install://progress', { ...base, phase }));
    }
    await waitFor(() => expect(fake.callsOf('load_settings')).toHaveLength(4));
  });

  // What a job wrote behind the page's back: the back end's copy now holds the install record.
  const withRecord = (extra: Partial<LauncherSettings> = {}): LauncherSettings => ({
    ...loaded(),
    channels: { LIVE: { installed: true, version: '1.2-live', key: 'k', installed_languages: ['zh'] } },
    ...extra,
  });
  const jobEnd = progressEvent({ job_id: 'job-1', phase: { phase: 'complete' } });

  it.each([
    [
      'the reload that the job end started failed',
      async (fake: FakeBridge, result: { current: ReturnType<typeof useSettings> }) => {
        fake.answer('load_settings', { error: { kind: 'io', message: 'IO 错误: busy' } });
        fake.settings = withRecord();
        await act(async () => fake.emit('install://progress', jobEnd));
        await waitFor(() => expect(result.current.error).toBe('IO 错误: busy'));
        await act(() => result.current.update({ selected_channel: 'LIVE' }));
        return { saved: savedSettings(fake), expected: [withRecord({ selected_channel: 'LIVE' })] };
      },
    ],
    [
      'the change was queued behind a save still in flight when the job ended',
      async (fake: FakeBridge, result: { current: ReturnType<typeof useSettings> }) => {
        fake.answer('save_settings', { pending: true });
        let first!: Promise<void>;
        let second!: Promise<void>;
        act(() => {
          first = result.current.update({ concurrent_downloads: 8 });
          second = result.current.update({ selected_channel: 'LIVE' });
        });
        await waitFor(() => expect(fake.pendingCount('save_settings')).toBe(1));
        fake.settings = withRecord();
        act(() => fake.emit('install://progress', jobEnd));
        // The back end took the first save and kept the job's record.
        fake.settings = withRecord({ concurrent_downloads: 8 });
        await act(async () => {
          fake.resolvePending('save_settings', null);
          await first;
          await second;
        });
        return {
          saved: savedSettings(fake).slice(1),
          expected: [withRecord({ concurrent_downloads: 8, selected_channel: 'LIVE' })],
        };
      },
    ],
  ])('a save after a job end carries the back end record when %s', async (_name, scenario) => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    const { saved, expected } = await scenario(fake, result);
    expect(saved).toEqual(expected);
    await waitFor(() => expect(result.current.settings).toEqual(expected.at(-1)));
  });

  it('refuses a change after a job end while the back end settings cannot be read, saving nothing', async () => {
    const fake = new FakeBridge({ settings: loaded() });
    const { result } = await mounted(fake);
    const unreadable = { error: { kind: 'io', message: 'IO 错误: busy' } };
    fake.answer('load_settings', unreadable, unreadable);
    await act(async () => fake.emit('install://progress', jobEnd));
    await waitFor(() => expect(result.current.error).toBe('IO 错误: busy'));
    let caught: unknown = null;
    await act(async () => {
      await result.current.update({ selected_channel: 'LIVE' }).catch((e: unknown) => {
        caught = e;
      });
    });
    expect(caught).toMatchObject({ name: 'InvokeError', kind: 'io', message: 'IO 错误: busy' });
    expect(fake.callsOf('save_settings')).toHaveLength(0);
    // Once the back end answers again, the change goes through on its copy.
    fake.settings = withRecord();
    await act(() => result.current.update({ selected_channel: 'LIVE' }));
    expect(savedSettings(fake)).toEqual([withRecord({ selected_channel: 'LIVE' })]);
  });

  it('fails at once outside the provider', () => {
    expect(() => renderHook(() => useSettings())).toThrow('useSettings must be used inside SettingsProvider');
  });
});
