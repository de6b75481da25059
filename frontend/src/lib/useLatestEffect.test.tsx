import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { useLatestEffect } from './useLatestEffect';

// Each run keeps its `current` so the test can ask it after later renders.
function Probe({ dep, runs }: { dep: string; runs: [string, () => boolean][] }) {
  useLatestEffect((current) => {
    runs.push([dep, current]);
  }, [dep]);
  return null;
}

describe('useLatestEffect', () => {
  it('keeps only the run of the latest deps current, and none once the view is left', () => {
    const runs: [string, () => boolean][] = [];
    const view = render(<Probe dep="a" runs={runs} />);
    view.rerender(<Probe dep="a" runs={runs} />);
    view.rerender(<Probe dep="b" runs={runs} />);
    expect(runs.map(([dep, current]) => [dep, current()])).toEqual([
      ['a', false],
      ['b', true],
    ]);
    view.unmount();
    expect(runs.map(([, current]) => current())).toEqual([false, false]);
  });
});
