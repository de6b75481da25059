import { describe, expect, it } from 'vitest';

import { formatUpdateBytes, isNewerVersion, updatePercent } from './version';

describe('isNewerVersion against 0.36.8', () => {
  it.each([
    ['0.36.9', true],
    ['v0.36.9', true],
    ['0.37', true],
    ['0.37.0', true],
    ['1.0.0', true],
    ['0.36.10', true],
    [' 0.36.9', true],
    ['0.36.8', false],
    ['0.36.8.1', false],
    ['0.36', false],
    ['0.35.99', false],
    ['V0.36.9', false],
    ['0.36.9-beta', false],
    ['', false],
    ['0..9', false],
  ])('%j newer: %s', (remote, want) => {
    expect(isNewerVersion(remote, '0.36.8')).toBe(want);
  });
  it('an empty piece counts as 0', () => {
    expect(isNewerVersion('0.36.1', '0.36.')).toBe(true);
  });
});

describe('formatUpdateBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [2048, '2.0 KB'],
    [1024 * 1024 - 1, '1024.0 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [2 * 1024 * 1024 * 1024, '2048.0 MB'],
  ])('%d bytes read %s', (count, want) => {
    expect(formatUpdateBytes(count)).toBe(want);
  });
});

describe('updatePercent', () => {
  it.each<[number, number | null, number | null]>([
    [1536, 2048, 75],
    [5, null, null],
    [5, 0, null],
    [300, 200, 100],
  ])('%d of %j is %j', (done, total, want) => {
    expect(updatePercent(done, total)).toBe(want);
  });
});
