import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { confirmDialog, pickPath } from './dialogs';
import { appendCapped, useInstallLog, useInstallProgress } from './events';
import { FakeBridge } from './fake';
import { setTransport } from './transport';
import type { BridgeTransport, Unlisten } from './transport';
import type { InstallLogLine, InstallProgress } from './types';

const line = (job: string, n: number): InstallLogLine => ({ job_id: job, ts_ms: n, level: 'info', message: `line ${n}` });

const flush = () => act(async () => {});

describe('appendCapped', () => {
  it.each([
    [[], 1, 3, [1]],
    [[1, 2], 3, 3, [1, 2, 3]],
    [[1, 2, 3], 4, 3, [2, 3, 4]],
    // A list that is somehow past the cap is cut back to it.
    [[1, 2, 3, 4, 5], 6, 3, [4, 5, 6]],
  ])('appends %j + %j with cap %j', (list, item, cap, expected) => {
    const before = [...list];
    expect(appendCapped(list, item, cap)).toEqual(expected);
    expect(list).toEqual(before);
  });
});

describe('useInstallLog', () => {
  it('keeps the 500 most recent lines of its job and ignores other jobs', async () => {
    const fake = new FakeBridge();
    setTransport(fake);
    const { result } = renderHook(() => useInstallLog('job-a'));
    await flush();
    act(() => {
      for (let i = 1; i <= 501; i++) fake.emit('install://log', line('job-a', i));
      fake.emit('install://log', line('job-b', 9999));
    });
    expect(result.current).toHaveLength(500);
    expect(result.current[0]?.ts_ms).toBe(2);
    expect(result.current[499]?.ts_ms).toBe(501);
    expect(result.current.some((l) => l.job_id === 'job-b')).toBe(false);
  });

  it('empties the list as soon as the job id changes, before any line of the new job', async () => {
    const fake = new FakeBridge();
    setTransport(fake);
    const { result, rerender } = renderHook(({ id }) => useInstallLog(id), { initialProps: { id: 'job-a' } });
    await flush();
    act(() => fake.emit('install://log', line('job-a', 1)));
    expect(result.current).toHaveLength(1);
    rerender({ id: 'job-b' });
    expect(result.current).toEqual([]);
    await flush();
    act(() => fake.emit('install://log', line('job-a', 2)));
    expect(result.current).toEqual([]);
    expect(fake.listenerCount('install://log')).toBe(1);
  });

  it('gives a new list value for every line', async () => {
    const fake = new FakeBridge();
    setTransport(fake);
    const { result } = renderHook(() => useInstallLog('job-a'));
    await flush();
    act(() => fake.emit('install://log', line('job-a', 1)));
    const first = result.current;
    act(() => fake.emit('install://log', line('job-a', 2)));
    expect(result.current).not.toBe(first);
    expect(first).toHaveLength(1);
  });

  it('subscribes to nothing without a job id', async () => {
    const fake = new FakeBridge();
    setTransport(fake);
    const { result } = renderHook(() => useInstallLog(null));
    await flush();
    expect(fake.listenerCount('install://log')).toBe(0);
    expect(result.current).toEqual([]);
  });

  it('ends a subscription that comes in place after the view has gone', async () => {
    const fake = new FakeBridge();
    let release: (() => void) | null = null;
    let ended = 0;
    const slow: BridgeTransport = {
      ...fake,
      invoke: (c, a) => fake.invoke(c, a),
      openDialog: (o) => fake.openDialog(o),
      message: (t, o) => fake.message(t, o),
      listen: () =>
        new Promise<Unlisten>((resolve) => {
          release = () => resolve(() => ended++);
        }),
    };
    setTransport(slow);
    const { unmount } = renderHook(() => useInstallLog('job-a'));
    unmount();
    expect(release).not.toBeNull();
    await act(async () => release?.());
    expect(ended).toBe(1);
  });
});

describe('useInstallProgress', () => {
  it('keeps the last payload of a finished job until another job reports', async () => {
    const fake = new FakeBridge();
    setTransport(fake);
    const { result, unmount } = renderHook(() => useInstallProgress());
    await flush();
    expect(result.current).toBeNull();
    const done: InstallProgress = {
      job_id: 'a',
      phase: { phase: 'complete' },
      file_index: 2,
      file_count: 2,
      bytes_done: 10,
      bytes_total: 10,
      current_file: '',
      speed_bps: 0,
      eta_seconds: 0,
    };
    act(() => fake.emit('install://progress', done));
    expect(result.current).toEqual(done);
    act(() => fake.emit('install://progress', { ...done, job_id: 'b', phase: { phase: 'scanning' } }));
    expect(result.current?.job_id).toBe('b');
    unmount();
    expect(fake.listenerCount('install://progress')).toBe(0);
  });
});

describe('confirmDialog', () => {
  it.each([
    ['custom labels, ok chosen', { kind: 'warning' as const, okLabel: '仍要启动', cancelLabel: '取消' }, '仍要启动', true],
    ['custom labels, cancel chosen', { kind: 'warning' as const, okLabel: '仍要启动', cancelLabel: '取消' }, '取消', false],
    ['title only, yes chosen', '提示', 'Yes', true],
    ['title only, no chosen', '提示', 'No', false],
    ['only an ok label: the cancel label defaults to No', { okLabel: '继续' }, 'No', false],
  ])('%s', async (_name, options, answer, expected) => {
    const fake = new FakeBridge({ messageAnswers: [answer] });
    setTransport(fake);
    await expect(confirmDialog('检测到加速器', options)).resolves.toBe(expected);
    const call = fake.messageCalls[0];
    expect(call?.text).toBe('检测到加速器');
    if (typeof options === 'string') {
      expect(call?.options).toEqual({ title: '提示', kind: 'info', okLabel: 'Yes', cancelLabel: 'No' });
    }
  });
});

describe('pickPath', () => {
  it('gives null when the user cancels and asks for a single path', async () => {
    const fake = new FakeBridge({ dialogAnswers: [null] });
    setTransport(fake);
    await expect(pickPath({ directory: true, title: '选择目录' })).resolves.toBeNull();
    expect(fake.dialogCalls).toEqual([{ directory: true, multiple: false, title: '选择目录' }]);
  });

  it('passes filters and returns the chosen file', async () => {
    const fake = new FakeBridge({ dialogAnswers: ['D:/pkg.zip'] });
    setTransport(fake);
    const filters = [{ name: 'Zip', extensions: ['zip'] }];
    await expect(pickPath({ directory: false, filters })).resolves.toBe('D:/pkg.zip');
    expect(fake.dialogCalls[0]).toEqual({ directory: false, multiple: false, filters });
  });
});
