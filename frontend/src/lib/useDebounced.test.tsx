import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useDebouncedEffect } from './useDebounced';
import type { WhenLeft } from './useDebounced';
import { useMounted } from './useMounted';

function Saver({ value, whenLeft, save }: { value: string; whenLeft: WhenLeft; save: (v: string) => void }) {
  useDebouncedEffect(() => (value === '' ? undefined : () => save(value)), 300, [value], whenLeft);
  return null;
}

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

describe('useDebouncedEffect', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('runs once, delay after the last change; an empty decision drops the armed action', async () => {
    const save = vi.fn();
    const view = render(<Saver value="a" whenLeft="drop" save={save} />);
    await advance(200);
    view.rerender(<Saver value="b" whenLeft="drop" save={save} />);
    await advance(299);
    expect(save).not.toHaveBeenCalled();
    await advance(1);
    expect(save.mock.calls).toEqual([['b']]);
    view.rerender(<Saver value="c" whenLeft="drop" save={save} />);
    view.rerender(<Saver value="" whenLeft="drop" save={save} />);
    await advance(1000);
    expect(save.mock.calls).toEqual([['b']]);
  });

  it.each<[WhenLeft, string[][]]>([
    ['flush', [['b']]],
    ['drop', []],
  ])('leaving with an armed action (%s)', async (whenLeft, calls) => {
    const save = vi.fn();
    const view = render(<Saver value="a" whenLeft={whenLeft} save={save} />);
    view.rerender(<Saver value="b" whenLeft={whenLeft} save={save} />);
    await advance(100);
    view.unmount();
    expect(save.mock.calls).toEqual(calls);
    await advance(1000);
    expect(save.mock.calls).toEqual(calls);
  });

  it('leaving after the action ran runs nothing more', async () => {
    const save = vi.fn();
    const view = render(<Saver value="a" whenLeft="flush" save={save} />);
    await advance(300);
    view.unmount();
    expect(save.mock.calls).toEqual([['a']]);
  });
});

describe('useMounted', () => {
  it('is true while shown and false once left', () => {
    let mounted: (() => boolean) | null = null;
    function Probe() {
      mounted = useMounted();
      return null;
    }
    const view = render(<Probe />);
    expect(mounted!()).toBe(true);
    view.unmount();
    expect(mounted!()).toBe(false);
  });
});
