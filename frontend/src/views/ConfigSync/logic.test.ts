import { describe, expect, it } from 'vitest';

import type { ConfigComparison, ConfigSection, GameConfigEntry, TargetApplyPreview } from '../../bridge';
import {
  applySummary,
  compareEntries,
  compareRows,
  confirmLabel,
  copyKeys,
  formatFileSize,
  operationSourceLabel,
  replaceTotal,
  syncSourceLabel,
} from './logic';

const entry = (key: string, fields: Partial<GameConfigEntry> = {}): GameConfigEntry => ({
  key,
  label: key,
  section: 'mouse_keyboard',
  present: true,
  value: '1',
  values: ['1'],
  locations: ['local/settings.cfg'],
  conflict: false,
  ...fields,
});
const missing = (key: string, section: ConfigSection = 'mouse_keyboard') =>
  entry(key, { section, present: false, value: null, values: [], locations: [] });
const conflict = (key: string, values = ['1', '2']) => entry(key, { value: null, values, conflict: true });

describe('compareEntries', () => {
  it.each<[string, GameConfigEntry, GameConfigEntry, string]>([
    ['equal texts', entry('k'), entry('k'), 'same'],
    ['different texts', entry('k'), entry('k', { value: '2', values: ['2'] }), 'different'],
    ['1 and 1.0 as written', entry('k'), entry('k', { value: '1.0', values: ['1.0'] }), 'different'],
    ['absent on the right', entry('k'), missing('k'), 'missing'],
    ['absent on the left', missing('k'), entry('k'), 'missing'],
    ['absent on both sides', missing('k'), missing('k'), 'missing'],
    ['a conflict beats an absent key', conflict('k'), missing('k'), 'conflict'],
    ['a conflict on the right', entry('k'), conflict('k'), 'conflict'],
  ])('%s', (_, a, b, status) => {
    expect(compareEntries(a, b)).toBe(status);
  });
});

const snapshot = (game: 'vorn' | 'qv', entries: GameConfigEntry[]) => ({
  game,
  detected: true,
  root_path: `/saved/${game}`,
  files: [],
  entries,
});

describe('compareRows and copyKeys', () => {
  const comparison: ConfigComparison = {
    vorn: snapshot('vorn', [
      entry('sens'),
      conflict('ads'),
      missing('aim', 'controller'),
      entry('fov', { section: 'fov' }),
    ]),
    qv: snapshot('qv', [missing('sens'), entry('ads'), entry('aim', { section: 'controller' }), conflict('fov')]),
  };

  it.each<[string, 'all' | ConfigSection, string[], string[], string[]]>([
    ['all', 'all', ['sens', 'ads', 'aim', 'fov'], ['sens', 'fov'], ['ads', 'aim']],
    ['mouse and keyboard', 'mouse_keyboard', ['sens', 'ads'], ['sens'], ['ads']],
    ['controller', 'controller', ['aim'], [], ['aim']],
    ['fov', 'fov', ['fov'], ['fov'], []],
  ])('the filter %s limits the rows and what each game copies', (_, filter, keys, fromVorn, fromQv) => {
    const rows = compareRows(comparison, filter);
    expect(rows.map((r) => r.key)).toEqual(keys);
    expect(rows.every((r) => r.vorn.key === r.key && r.qv.key === r.key)).toBe(true);
    expect(copyKeys(rows, 'vorn')).toEqual(fromVorn);
    expect(copyKeys(rows, 'qv')).toEqual(fromQv);
  });

  it('pairs by key, not by position, and treats a key qv lacks as absent there', () => {
    const shuffled: ConfigComparison = {
      vorn: snapshot('vorn', [entry('a'), entry('b')]),
      qv: snapshot('qv', [entry('b', { value: '9', values: ['9'] })]),
    };
    const rows = compareRows(shuffled, 'all');
    expect(rows.map((r) => [r.key, r.qv.value, compareEntries(r.vorn, r.qv)])).toEqual([
      ['a', null, 'missing'],
      ['b', '9', 'different'],
    ]);
    expect(copyKeys(rows, 'qv')).toEqual(['b']);
  });
});

describe('the apply preview totals and texts', () => {
  const target = (game: 'vorn' | 'qv', replace: number): TargetApplyPreview => ({
    game,
    files: [],
    replace_count: replace,
    unchanged_count: 1,
    missing_count: 2,
    conflict_count: 0,
    items: [],
  });

  it.each<[string, number[], number, boolean, string]>([
    ['one target', [3], 3, false, '确认替换 3 项'],
    ['both targets add up', [2, 5], 7, false, '确认替换 7 项'],
    ['nothing to replace', [0, 0], 0, false, '没有需要替换的值'],
    ['busy wins over the total', [2], 2, true, '应用中…'],
    ['busy with nothing to replace', [0], 0, true, '应用中…'],
  ])('%s', (_, counts, total, busy, label) => {
    const preview = {
      content_sha256: '',
      selected_keys: [],
      targets: counts.map((n, i) => target(i === 0 ? 'vorn' : 'qv', n)),
    };
    expect(replaceTotal(preview)).toBe(total);
    expect(confirmLabel(replaceTotal(preview), busy)).toBe(label);
  });

  it('summarises each target in order, joined by the full-width semicolon', () => {
    expect(
      applySummary({
        targets: [
          { game: 'qv', replaced: 3, unchanged: 1, missing: 0, backup_id: 'b1' },
          { game: 'vorn', replaced: 0, unchanged: 2, missing: 4, backup_id: null },
        ],
      }),
    ).toBe('QV：替换 3，跳过 1，缺失 0；Vorn：替换 0，跳过 2，缺失 4');
  });

  it.each([
    ['vorn', 'qv', 'Vorn → QV'],
    ['qv', 'vorn', 'QV → Vorn'],
  ] as const)('the copy from %s to %s is labelled %s', (source, target, label) => {
    expect(syncSourceLabel(source, target)).toBe(label);
  });
});

describe('formatFileSize', () => {
  it.each<[number, string]>([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1.0 MB'],
    [3145728, '3.0 MB'],
    [5 * 1024 ** 3, '5120.0 MB'],
  ])('%d bytes show as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe('operationSourceLabel', () => {
  it.each<[string, string]>([
    ['manual', '手动'],
    ['apply:Vorn → QV', '应用前'],
    ['apply:', '应用前'],
    ['restore:vorn-1700000000000-ab12', '恢复前'],
    ['Manual', 'Manual'],
    ['imported', 'imported'],
    ['', ''],
  ])('%j shows as %j', (source, label) => {
    expect(operationSourceLabel(source)).toBe(label);
  });
});
