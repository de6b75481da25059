import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

import { setTransport } from './bridge/transport';

afterEach(() => {
  cleanup();
  setTransport(null);
  localStorage.clear();
});
