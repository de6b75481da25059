import { useState } from 'react';

import { cancelInstall, errorMessage, pauseInstall } from '../bridge';
import { Card } from '../components';
import { JobProgressPanel } from '../views/ProgressPanel';

/** Follows one job the way the home view does, with the panel and its actions. */
export function ProgressHarness({ jobId }: { jobId: string | null }) {
  const followed = jobId ?? '';
  const [paused, setPaused] = useState(false);
  const [shown, setShown] = useState(true);
  const [note, setNote] = useState('');

  const togglePause = () => {
    const next = !paused;
    setPaused(next);
    pauseInstall(followed, next).then(
      (known) => {
        if (!known) setPaused(!next);
      },
      (err: unknown) => {
        setPaused(!next);
        setNote(errorMessage(err));
      },
    );
  };

  if (!shown) return <div data-testid="panel-dismissed">dismissed</div>;
  return (
    <div className="w-[720px] p-6">
      <Card>
        <JobProgressPanel
          jobId={followed}
          paused={paused}
          onTogglePause={togglePause}
          onCancel={() => {
            cancelInstall(followed).catch((err: unknown) => setNote(errorMessage(err)));
          }}
          onDismiss={() => setShown(false)}
        />
      </Card>
      <div data-testid="harness-note">{note}</div>
    </div>
  );
}
