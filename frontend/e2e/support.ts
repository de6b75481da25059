// Helpers shared by the page's end-to-end tests: opening the page on the fake
// bridge, driving that bridge from the test, and the fake API's controls.

import { existsSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import path from 'node:path';

import { expect, test } from '@playwright/test';
import type { Page } from '@playwright/test';

export const pageOrigin = () => required('QHV_E2E_PAGE_ORIGIN');
export const apiOrigin = () => required('QHV_E2E_API_ORIGIN');

function required(name: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the tests through playwright.config.ts`);
  return value;
}

/** What the page's fake bridge accepts as its start-up script. */
export interface FakeScript {
  answers?: Record<string, FakeAnswer[]>;
  defaults?: Record<string, FakeAnswer>;
  settings?: Record<string, unknown> | null;
  appKey?: string | null;
  dialogAnswers?: (string | null)[];
  messageAnswers?: string[];
}

export type FakeAnswer = { value: unknown; delayMs?: number } | { error: unknown; delayMs?: number } | { pending: true };

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

// The page's fake bridge as the tests reach it through page.evaluate.
interface PageFake {
  calls: FakeCall[];
  settings: unknown;
  appKey: string | null;
  emit(event: string, payload: unknown): void;
  answer(cmd: string, ...answers: FakeAnswer[]): void;
  resolvePending(cmd: string, value: unknown): void;
  pendingCount(cmd?: string): number;
  listenerCount(event: string): number;
}

declare global {
  interface Window {
    __QHV_FAKE_SCRIPT__?: FakeScript;
    __QHV_FAKE__?: PageFake;
    __QHV_INVOKE__?: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
    /** The community harness's rescan. */
    __QHV_RESCAN__?: () => void;
    __QHV_SETTINGS__?: {
      settings: Record<string, unknown> | null;
      update: (partial: Record<string, unknown>) => Promise<void>;
      reload: () => Promise<void>;
    };
  }
}

export interface OpenOptions {
  script?: FakeScript;
  /** Extra query parameters, such as harness=progress. */
  query?: Record<string, string>;
  localStorage?: Record<string, string>;
}

/** Opens the page on the fake bridge and waits until it is in place. */
export async function openWithFake(page: Page, options: OpenOptions = {}): Promise<FakeHandle> {
  await page.addInitScript(
    ({ script, storage }) => {
      window.__QHV_FAKE_SCRIPT__ = script;
      // Seed storage only on the first load of this test's page.
      if (!sessionStorage.getItem('qhv-e2e-seeded')) {
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
        sessionStorage.setItem('qhv-e2e-seeded', '1');
      }
    },
    { script: options.script ?? {}, storage: options.localStorage ?? {} },
  );
  const query = new URLSearchParams({ transport: 'fake', ...(options.query ?? {}) });
  await page.goto(`${pageOrigin()}/?${query.toString()}`);
  await page.waitForFunction(() => window.__QHV_FAKE__ !== undefined);
  return new FakeHandle(page);
}

export class FakeHandle {
  private readonly page: Page;

  constructor(page: Page) {
    this.page = page;
  }

  emit(event: string, payload: unknown): Promise<void> {
    return this.page.evaluate(([e, p]) => window.__QHV_FAKE__?.emit(e as string, p), [event, payload] as const);
  }

  calls(cmd?: string): Promise<FakeCall[]> {
    return this.page.evaluate(
      (c) => (window.__QHV_FAKE__?.calls ?? []).filter((call) => c === null || call.cmd === c),
      cmd ?? null,
    );
  }

  answer(cmd: string, ...answers: FakeAnswer[]): Promise<void> {
    return this.page.evaluate(([c, a]) => window.__QHV_FAKE__?.answer(c, ...a), [cmd, answers] as const);
  }

  resolvePending(cmd: string, value: unknown): Promise<void> {
    return this.page.evaluate(([c, v]) => window.__QHV_FAKE__?.resolvePending(c as string, v), [cmd, value] as const);
  }

  pendingCount(cmd: string): Promise<number> {
    return this.page.evaluate((c) => window.__QHV_FAKE__?.pendingCount(c) ?? 0, cmd);
  }

  /** Waits until the page has subscribed to an event. */
  async listening(event: string): Promise<void> {
    await expect.poll(() => this.page.evaluate((e) => window.__QHV_FAKE__?.listenerCount(e) ?? 0, event)).toBeGreaterThan(0);
  }

  appKey(): Promise<string | null> {
    return this.page.evaluate(() => window.__QHV_FAKE__?.appKey ?? null);
  }

  settings(): Promise<unknown> {
    return this.page.evaluate(() => window.__QHV_FAKE__?.settings ?? null);
  }
}

// ---- the fake community API ---------------------------------------------

export interface ApiLogEntry {
  method: string;
  path: string;
  query: string;
  appKey: string | null;
  body: string | null;
}

export interface ApiOverride {
  method: string;
  path: string;
  status?: number;
  code?: string | number;
  msg?: string;
  body?: unknown;
  delayMs?: number;
  times?: number;
  /** Send the head at once and hold the body until `fakeApi.release()`. */
  hold?: boolean;
}

async function control(what: string, body?: unknown): Promise<unknown> {
  const res = await fetch(`${apiOrigin()}/__control/${what}`, {
    method: body === undefined && (what === 'log' || what === 'held') ? 'GET' : 'POST',
    ...(body !== undefined ? { body: JSON.stringify(body) } : {}),
  });
  return res.json();
}

export const fakeApi = {
  reset: () => control('reset'),
  override: (o: ApiOverride) => control('override', o),
  log: async () => (await control('log')) as ApiLogEntry[],
  addUsers: (users: Record<string, Record<string, unknown>>) => control('users', users),
  fixtures: (given: { servers?: unknown[]; teams?: unknown[]; configs?: unknown[] }) => control('fixtures', given),
  /** Sends the held bodies, oldest first: `count` of them, or all. */
  release: (count?: number) => control('release', count === undefined ? {} : { count }),
  held: async () => ((await control('held')) as { held: number }).held,
};

export const ok = (data: unknown, extra: Record<string, unknown> = {}) => ({ code: '0000', msg: '', data, ...extra });

export function screenshotPath(name: string): string {
  return `test-results/screenshots/${name}.png`;
}

/** Waits until the page has received the whole answer of a request whose URL holds `fragment`. */
export async function answerReceived(page: Page, fragment: string): Promise<void> {
  await expect
    .poll(() =>
      page.evaluate(
        (f) =>
          performance
            .getEntriesByType('resource')
            .some((e) => e.name.includes(f) && (e as PerformanceResourceTiming).responseEnd > 0),
        fragment,
      ),
    )
    .toBe(true);
}

/** The headless host's path; skips the calling test when it is not built. */
export function requireHost(): string {
  const hostBin = process.env.QHV_HOST_BIN ?? '';
  if (hostBin === '' || !existsSync(hostBin)) {
    const why = `the headless host is not available (set QHV_HOST_BIN to the built qhv-launcher-host; now "${hostBin}")`;
    // On CI a missing host is a broken set-up, not a reason to pass.
    if (process.env.CI) throw new Error(why);
    console.log(`skipped: ${why}`);
    test.skip(true, why);
  }
  return hostBin;
}

/** The first file called `name` anywhere below `dir`, or null. */
export async function findFile(dir: string, name: string): Promise<string | null> {
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isFile() && entry.name === name) return full;
    if (entry.isDirectory()) {
      const found = await findFile(full, name);
      if (found) return found;
    }
  }
  return null;
}
