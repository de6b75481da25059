import { StrictMode } from 'react';
import type { ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

import { LauncherApp } from './app/LauncherApp';
import './index.css';

async function start(): Promise<void> {
  let page: ReactNode = <LauncherApp />;
  // The end-to-end build can swap the shell's bridge for a test transport
  // and show a single component; the launcher's own build has none of this.
  if (import.meta.env.MODE === 'e2e') {
    const { prepareE2ePage } = await import('./testing/e2e');
    page = prepareE2ePage() ?? page;
  }
  const root = document.getElementById('root');
  if (root) {
    createRoot(root).render(<StrictMode>{page}</StrictMode>);
  }
}

void start();
