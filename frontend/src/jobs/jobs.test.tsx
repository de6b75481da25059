import { act, render, renderHook, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';

import { FakeBridge } from '../bridge/fake';
import { setTransport } from '../bridge/transport';
import type { BridgeTransport, Unlisten } from '../bridge/transport';
import type { InstallLogLine, UpdateProgress } from '../bridge';
import { progressEvent } from '../testing/progress';
import { JobProgressPanel } from '../views/ProgressPanel';
import {
  JobStore,
  JobsProvider,
  kJobsKept,
  kLauncherUpdateJobId,
  useInstallLog,
  useInstallProgress,
  useJob,
  useJobStore,
  useLauncherUpdateProgress,
} from './index';
import type { Job } from './index';
import { appendCapped } from './store';

const line = (job: string, n: number): InstallLogLine => ({ job_id: job, ts_ms: n, level: 'info', message: `line ${n}` });

const wrapper = ({ children }: { children: ReactNode }) => <JobsProvider>{children}</JobsProvider>;

// Lets the provider's subscriptions come in place.
const flush = () => act(async () => {});

async function withFake() {
  const fake = new FakeBridge();
  setTransport(fake);
  return fake;
}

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

describe('JobsProvider', () => {
  it('keeps two interleaved jobs apart, each panel showing only its own job', async () => {
    const fake = await withFake();
    render(
      <JobsProvider>
        <section data-testid="panel-a">
          <JobProgressPanel jobId="job-a" />
        </section>
        <section data-testid="panel-b">
          <JobProgressPanel jobId="job-b" />
        </section>
      </JobsProvider>,
    );
    await flush();
    const a = within(document.querySelector('[data-testid="panel-a"]') as HTMLElement);
    const b = within(document.querySelector('[data-testid="panel-b"]') as HTMLElement);
    act(() => {
      fake.emit('install://progress', progressEvent({ job_id: 'job-a', bytes_done: 25, bytes_total: 100 }));
      fake.emit('install://log', line('job-a', 1));
      fake.emit('install://progress', progressEvent({ job_id: 'job-b', phase: { phase: 'scanning' }, file_index: 3, file_count: 4 }));
      fake.emit('install://log', line('job-b', 2));
      fake.emit('install://log', line('job-a', 3));
      fake.emit('install://progress', progressEvent({ job_id: 'job-a', bytes_done: 50, bytes_total: 100 }));
    });
    expect(a.getByTestId('progress-title').textContent).toBe('下载 / 解压中');
    expect(a.getByTestId('progress-percent').textContent).toBe('50.0%');
    expect(a.getByRole('button', { name: '查看日志（2）' })).toBeTruthy();
    expect(b.getByTestId('progress-title').textContent).toBe('校验已下载文件中');
    expect(b.getByTestId('progress-percent').textContent).toBe('75.0%');
    expect(b.getByRole('button', { name: '查看日志（1）' })).toBeTruthy();

    // One job ending leaves the other running.
    act(() => fake.emit('install://progress', progressEvent({ job_id: 'job-b', phase: { phase: 'failed', reason: '校验失败' } })));
    expect(b.getByTestId('progress-title').textContent).toBe('失败');
    expect(a.getByTestId('progress-title').textContent).toBe('下载 / 解压中');
  });

  it('shows the stand-by record for a followed job before its first event', async () => {
    await withFake();
    render(<JobProgressPanel jobId="job-new" />, { wrapper });
    await flush();
    expect(document.querySelector('[data-testid="progress-title"]')?.textContent).toBe('准备中');
    expect(document.querySelector('[data-testid="progress-percent"]')?.textContent).toBe('0.0%');
  });

  it('holds one subscription per event for the whole page, however many panels read it', async () => {
    const fake = await withFake();
    const { unmount } = render(
      <JobsProvider>
        <JobProgressPanel jobId="job-a" />
        <JobProgressPanel jobId="job-b" />
        <JobProgressPanel jobId="job-c" />
      </JobsProvider>,
    );
    await flush();
    const events = ['install://progress', 'install://log', 'update://progress'];
    expect(events.map((e) => fake.listenerCount(e))).toEqual([1, 1, 1]);
    unmount();
    expect(events.map((e) => fake.listenerCount(e))).toEqual([0, 0, 0]);
  });

  it('ends a subscription that comes in place after the provider has gone', async () => {
    const fake = new FakeBridge();
    const releases: (() => void)[] = [];
    let ended = 0;
    const slow: BridgeTransport = {
      invoke: (c, a) => fake.invoke(c, a),
      openDialog: (o) => fake.openDialog(o),
      message: (t, o) => fake.message(t, o),
      listen: () =>
        new Promise<Unlisten>((resolve) => {
          releases.push(() => resolve(() => ended++));
        }),
    };
    setTransport(slow);
    const { unmount } = render(<JobsProvider>{null}</JobsProvider>);
    unmount();
    expect(releases).toHaveLength(3);
    await act(async () => releases.forEach((release) => release()));
    expect(ended).toBe(3);
  });

  it('keeps a finished job at its final event while other jobs report, and tells of every job end', async () => {
    const fake = await withFake();
    const ends: Job[] = [];
    const { result } = renderHook(
      () => {
        const store = useJobStore();
        return { store, a: useInstallProgress('job-a'), b: useInstallProgress('job-b') };
      },
      { wrapper },
    );
    await flush();
    const stop = result.current.store.onJobEnded((job) => ends.push(job));
    const done = progressEvent({ job_id: 'job-a', phase: { phase: 'complete' }, bytes_done: 10, bytes_total: 10 });
    act(() => {
      fake.emit('install://progress', progressEvent({ job_id: 'job-a' }));
      fake.emit('install://progress', done);
      // Lines and other jobs' progress after the end are no second end.
      fake.emit('install://log', line('job-a', 1));
      fake.emit('install://progress', progressEvent({ job_id: 'job-b', phase: { phase: 'scanning' } }));
    });
    expect(result.current.a).toEqual(done);
    expect(result.current.b?.phase).toEqual({ phase: 'scanning' });
    expect(ends.map((job) => [job.id, job.progress?.phase])).toEqual([['job-a', { phase: 'complete' }]]);
    act(() => {
      fake.emit('install://progress', progressEvent({ job_id: 'job-b', phase: { phase: 'cancelled' } }));
      fake.emit('update://progress', { bytes_done: 1, bytes_total: null, phase: { failed: { reason: 'x' } } });
    });
    expect(ends.map((job) => job.id)).toEqual(['job-a', 'job-b', kLauncherUpdateJobId]);
    stop();
    act(() => fake.emit('install://progress', progressEvent({ job_id: 'job-c', phase: { phase: 'complete' } })));
    expect(ends).toHaveLength(3);
  });

  it('keeps the 500 most recent lines per job, a new list value for every line', async () => {
    const fake = await withFake();
    const { result } = renderHook(() => ({ a: useInstallLog('job-a'), b: useInstallLog('job-b') }), { wrapper });
    await flush();
    act(() => {
      for (let i = 1; i <= 501; i++) {
        fake.emit('install://log', line('job-a', i));
        if (i % 100 === 0) fake.emit('install://log', line('job-b', 10_000 + i));
      }
    });
    expect(result.current.a).toHaveLength(500);
    expect(result.current.a[0]?.ts_ms).toBe(2);
    expect(result.current.a[499]?.ts_ms).toBe(501);
    expect(result.current.a.every((l) => l.job_id === 'job-a')).toBe(true);
    expect(result.current.b.map((l) => l.ts_ms)).toEqual([10_100, 10_200, 10_300, 10_400, 10_500]);
    const before = result.current.a;
    act(() => fake.emit('install://log', line('job-a', 502)));
    expect(result.current.a).not.toBe(before);
    expect(before[499]?.ts_ms).toBe(501);
  });

  it('gives the new job lines at once when the job id changes, never the old ones', async () => {
    const fake = await withFake();
    const { result, rerender } = renderHook(({ id }: { id: string | null }) => useInstallLog(id), {
      wrapper,
      initialProps: { id: 'job-a' as string | null },
    });
    await flush();
    act(() => fake.emit('install://log', line('job-a', 1)));
    expect(result.current).toHaveLength(1);
    rerender({ id: 'job-b' });
    expect(result.current).toEqual([]);
    act(() => fake.emit('install://log', line('job-a', 2)));
    expect(result.current).toEqual([]);
    rerender({ id: null });
    expect(result.current).toEqual([]);
  });

  it('keeps the self-update download under its fixed id until a view forgets it', async () => {
    const fake = await withFake();
    const { result } = renderHook(
      () => ({ store: useJobStore(), update: useLauncherUpdateProgress(), job: useJob(kLauncherUpdateJobId) }),
      { wrapper },
    );
    await flush();
    const progress: UpdateProgress = { bytes_done: 300, bytes_total: 900, phase: 'downloading' };
    act(() => {
      fake.emit('update://progress', progress);
      fake.emit('install://progress', progressEvent({ job_id: 'job-a' }));
    });
    expect(result.current.update).toEqual(progress);
    // It is no install job: install hooks never show it.
    expect(result.current.job).toBeNull();
    act(() => result.current.store.forget(kLauncherUpdateJobId));
    expect(result.current.update).toBeNull();
  });

  it('fails at once outside the provider', () => {
    expect(() => renderHook(() => useJob('job-a'))).toThrow('useJobStore must be used inside JobsProvider');
  });
});

describe('JobStore', () => {
  it('drops the oldest finished job first when it holds too many, never a running one', () => {
    const store = new JobStore();
    store.applyProgress(progressEvent({ job_id: 'running-first' }));
    store.applyProgress(progressEvent({ job_id: 'finished-early', phase: { phase: 'complete' } }));
    for (let i = 0; i < kJobsKept - 2; i++) store.applyProgress(progressEvent({ job_id: `job-${i}` }));
    store.applyLog(line('newest', 1));
    expect(store.get('finished-early')).toBeNull();
    expect(store.get('running-first')).not.toBeNull();
    expect(store.get('newest')?.kind).toBe('install');
    // With nothing finished left, the oldest goes.
    store.applyLog(line('newer-still', 1));
    expect(store.get('running-first')).toBeNull();
    expect(store.get('newer-still')).not.toBeNull();
  });
});
