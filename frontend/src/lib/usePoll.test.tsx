import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { usePoll } from './usePoll';

function Poller({ task, interval }: { task: (live: () => boolean) => Promise<unknown>; interval: number }) {
  usePoll(task, interval);
  return null;
}

describe('usePoll', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('runs at once and on every tick, skipping ticks while a run is unsettled', async () => {
    const settle: (() => void)[] = [];
    const task = vi.fn(() => new Promise<void>((resolve) => settle.push(resolve)));
    render(<Poller task={task} interval={1000} />);
    expect(task).toHaveBeenCalledTimes(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(task).toHaveBeenCalledTimes(1);
    await act(async () => {
      settle[0]?.();
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(task).toHaveBeenCalledTimes(2);
  });

  it('a failed run does not stop the poll', async () => {
    const task = vi.fn(() => Promise.reject(new Error('down')));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    render(<Poller task={task} interval={500} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(task).toHaveBeenCalledTimes(3);
  });

  it('stops ticking and reports the view gone after unmount', async () => {
    const lives: (() => boolean)[] = [];
    const task = vi.fn((live: () => boolean) => {
      lives.push(live);
      return Promise.resolve();
    });
    const view = render(<Poller task={task} interval={1000} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    const calls = task.mock.calls.length;
    expect(lives.at(-1)?.()).toBe(true);
    view.unmount();
    await vi.advanceTimersByTimeAsync(5000);
    expect(task).toHaveBeenCalledTimes(calls);
    expect(lives.every((live) => !live())).toBe(true);
  });
});
