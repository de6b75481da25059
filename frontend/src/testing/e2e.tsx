// Set-up of the end-to-end build: chooses the transport from the page's query
// (?transport=fake or ?transport=ws&port=N) and, with ?harness=..., shows one
// component on its own so a test can drive it.

import type { ReactNode } from 'react';

import { FakeBridge } from '../bridge/fake';
import { invokeCommand } from '../bridge/invoke';
import type { FakeScript } from '../bridge/fake';
import { setTransport } from '../bridge/transport';
import { WebSocketTransport } from '../bridge/ws';
import { AuthProvider } from '../community/AuthContext';
import { JobsProvider } from '../jobs';
import { SettingsProvider } from '../settings/SettingsContext';
import { CommunityHarness } from './CommunityHarness';
import { ProgressHarness } from './ProgressHarness';
import { SettingsHarness } from './SettingsHarness';

declare global {
  interface Window {
    __QHV_FAKE_SCRIPT__?: FakeScript;
    __QHV_FAKE__?: FakeBridge;
    __QHV_INVOKE__?: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
  }
}

export function prepareE2ePage(): ReactNode | null {
  const params = new URLSearchParams(window.location.search);
  const transport = params.get('transport');
  if (transport === 'fake') {
    const fake = new FakeBridge(window.__QHV_FAKE_SCRIPT__ ?? {});
    window.__QHV_FAKE__ = fake;
    setTransport(fake);
  } else if (transport === 'ws') {
    const port = Number(params.get('port'));
    setTransport(new WebSocketTransport(`ws://127.0.0.1:${port}`));
  }
  // Lets a test call any command through the page's own bridge code.
  window.__QHV_INVOKE__ = (cmd, args) => (invokeCommand as (c: string, a?: object) => Promise<unknown>)(cmd, args);
  switch (params.get('harness')) {
    case 'progress':
      return (
        <JobsProvider>
          <ProgressHarness jobId={params.get('job')} />
        </JobsProvider>
      );
    case 'settings':
      return (
        <JobsProvider>
          <SettingsProvider>
            <SettingsHarness />
          </SettingsProvider>
        </JobsProvider>
      );
    case 'community':
      return (
        <AuthProvider>
          <CommunityHarness />
        </AuthProvider>
      );
    default:
      return null;
  }
}
