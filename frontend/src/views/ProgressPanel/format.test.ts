import { describe, expect, it } from 'vitest';

import type { JobPhase } from '../../bridge';
import { progressEvent } from '../../testing/progress';
import { formatBytes, formatClockTime, formatEta, phaseLabel, progressPercent, progressTiles } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [1073741823, '1024.0 MB'],
    [5368709120, '5.00 GB'],
  ])('%d gives %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('formatEta', () => {
  it.each([
    [0, '—'],
    [-5, '—'],
    [1, '1s'],
    [59, '59s'],
    [60, '1m 0s'],
    [61, '1m 1s'],
    [3599, '59m 59s'],
    [3600, '1h 0m'],
    [3661, '1h 1m'],
    [90061, '25h 1m'],
  ])('%d gives %s', (s, text) => {
    expect(formatEta(s)).toBe(text);
  });
});

describe('formatClockTime', () => {
  // The tests run in Asia/Shanghai (UTC+8).
  it.each([
    [0, '08:00:00'],
    [1700000000000, '06:13:20'],
    [Date.UTC(2024, 0, 1, 15, 59, 9), '23:59:09'],
  ])('%d gives %s', (ts, text) => {
    expect(formatClockTime(ts)).toBe(text);
  });
});

const progress = progressEvent;

describe('progressPercent', () => {
  it.each([
    ['nothing known', {}, 0],
    ['files only', { file_index: 500, file_count: 2000 }, 25],
    ['bytes win over files', { bytes_done: 10, bytes_total: 40, file_index: 9, file_count: 10 }, 25],
    ['never above 100', { bytes_done: 50, bytes_total: 40 }, 100],
    ['file index past the count', { file_index: 11, file_count: 10 }, 100],
  ])('%s', (_name, fields, expected) => {
    expect(progressPercent(progress(fields))).toBe(expected);
  });
});

describe('progressTiles', () => {
  it.each([
    [
      'a new job before its first event',
      progress({ phase: { phase: 'preparing' } }),
      { processed: '—', total: '未知', speed: '—', remaining: '—' },
    ],
    [
      'a scan by files, with zh-CN grouping',
      progress({ phase: { phase: 'scanning' }, file_index: 500, file_count: 2000 }),
      { processed: '500 个', total: '2,000 个', speed: '—', remaining: '—' },
    ],
    [
      'a download with speed and time left',
      progress({ bytes_done: 1536, bytes_total: 5368709120, speed_bps: 1048576, eta_seconds: 61 }),
      { processed: '1.5 KB', total: '5.00 GB', speed: '1.0 MB/s', remaining: '1m 1s' },
    ],
    [
      'no time left without a byte total',
      progress({ file_index: 1, file_count: 3, speed_bps: 10, eta_seconds: 30 }),
      { processed: '1 个', total: '3 个', speed: '10 B/s', remaining: '—' },
    ],
    [
      'a finished job hides stale speed and time',
      progress({ phase: { phase: 'complete' }, bytes_done: 10, bytes_total: 10, speed_bps: 99, eta_seconds: 5 }),
      { processed: '10 B', total: '10 B', speed: '—', remaining: '—' },
    ],
    [
      'bytes done without a total',
      progress({ bytes_done: 2048 }),
      { processed: '2.0 KB', total: '未知', speed: '—', remaining: '—' },
    ],
  ])('%s', (_name, p, expected) => {
    expect(progressTiles(p)).toEqual(expected);
  });
});

describe('phaseLabel', () => {
  it.each([
    [{ phase: 'fetching_manifest' }, '拉取游戏 manifest 中'],
    [{ phase: 'failed', reason: 'x' }, '失败'],
    [{ phase: 'warming_up' }, 'warming_up'],
  ])('%j gives %s', (phase, text) => {
    expect(phaseLabel(phase as JobPhase)).toBe(text);
  });
});
