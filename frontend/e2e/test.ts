// The `test` of every spec: each Playwright worker runs its own fake community
// API, so tests on different workers never see each other's fixtures, users or
// request log. The page was built against one API origin; each test's browser
// context sends what the page asks of that origin to its worker's API instead.
import { test as base } from '@playwright/test';

import { startFakeApi } from './fake-api.mjs';

export { expect } from '@playwright/test';

const bakedOrigin = () => process.env.QHV_E2E_BUILT_API_ORIGIN ?? '';

export const test = base.extend<object, { workerApi: string }>({
  workerApi: [
    // Playwright reads a fixture's needs from its first parameter; this one needs none.
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const api = await startFakeApi();
      // support.ts reaches the fake API's controls through this variable.
      process.env.QHV_E2E_API_ORIGIN = api.origin;
      await use(api.origin);
      await api.close();
    },
    { scope: 'worker', auto: true },
  ],
  context: async ({ context, workerApi }, use) => {
    const from = bakedOrigin();
    await context.route(
      (url) => url.origin === from,
      (route) => route.continue({ url: workerApi + route.request().url().slice(from.length) }),
    );
    await use(context);
  },
});
