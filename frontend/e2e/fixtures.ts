// Fixtures and fake-bridge helpers shared by the end-to-end tests.

import type { Page } from '@playwright/test';

import { makeDefaultSettings } from '../src/bridge/fake';
import { standbyProgress } from '../src/jobs/store';
import type { FakeAnswer, FakeScript } from './support';

export function dashboard(fields: Record<string, unknown> = {}) {
  return {
    offline_package_url: 'https://dl.qhv-cn.example/offline.zip',
    docs_url: 'https://docs.qhv-cn.example/',
    game_version: '0.36.8',
    launcher_version: '0.36.8',
    launcher_update_url: '',
    force_update: false,
    announcement: { title: '维护通知', content: '周四 10:00 维护\n预计两小时' },
    rules: [
      { icon: '🚫', text: '禁止外挂' },
      { icon: '🤝', text: '友善交流' },
    ],
    download_domain: '',
    patches: [],
    ...fields,
  };
}

export const installedSettings = {
  ...makeDefaultSettings(),
  selected_channel: 'LIVE',
  channels: { LIVE: { installed: true, version: '0.36.8', key: null, installed_languages: null } },
  library_root: 'D:/Quillhaven',
};

export const freshSettings = { ...installedSettings, selected_channel: '', channels: {}, library_root: '' };

/** An "install://progress" payload of one job with every counter at zero. */
export function progress(jobId: string, phase: Record<string, unknown>, fields: Record<string, unknown> = {}) {
  return { ...standbyProgress(jobId), phase, ...fields };
}

export const upToDate = { value: { has_update: false, local_version: '0.36.8-live', remote_version: '0.36.8-live' } };

export function script(fields: { settings?: Record<string, unknown>; defaults?: Record<string, FakeAnswer> } & FakeScript = {}) {
  return {
    ...fields,
    settings: fields.settings ?? installedSettings,
    defaults: {
      detect_existing_qhv: { value: [] },
      auto_adopt_existing_install: { value: { adopted: false, channel_dir: null, library_root: null } },
      fetch_dashboard_config_cmd: { value: dashboard() },
      check_update: upToDate,
      detect_accelerators_cmd: { value: [] },
      suggest_install_path: { value: [] },
      get_launcher_version: { value: { current: '0.36.8' } },
      pause_install: { value: true },
      cancel_install: { value: true },
      open_external_url: { value: null },
      ...fields.defaults,
    },
  };
}

// The parts of the page's fake bridge these tests reach beyond the shared handle.
interface FakeExtras {
  settings: unknown;
  messageCalls: { text: string; options: Record<string, unknown> }[];
  dialogCalls: Record<string, unknown>[];
  rejectPending(cmd: string, reason: unknown): void;
  queueDialogAnswer(answer: string | null): void;
  queueMessageAnswer(label: string): void;
}

export const extras = (page: Page) => ({
  setSettings: (value: unknown) =>
    page.evaluate((v) => {
      (window.__QHV_FAKE__ as unknown as FakeExtras).settings = v;
    }, value),
  rejectPending: (cmd: string, reason: unknown) =>
    page.evaluate(([c, r]) => (window.__QHV_FAKE__ as unknown as FakeExtras).rejectPending(c as string, r), [cmd, reason] as const),
  messageCalls: () => page.evaluate(() => (window.__QHV_FAKE__ as unknown as FakeExtras).messageCalls),
  dialogCalls: () => page.evaluate(() => (window.__QHV_FAKE__ as unknown as FakeExtras).dialogCalls),
  queueDialog: (answer: string | null) =>
    page.evaluate((a) => (window.__QHV_FAKE__ as unknown as FakeExtras).queueDialogAnswer(a), answer),
  queueMessage: (label: string) =>
    page.evaluate((l) => (window.__QHV_FAKE__ as unknown as FakeExtras).queueMessageAnswer(l), label),
});
