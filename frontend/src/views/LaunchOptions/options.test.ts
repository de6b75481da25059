import { describe, expect, it } from 'vitest';

import type { LaunchOptionEntry, OptionKind } from '../../bridge';
import { changeOption, describeOptionKind, detailPosition, effectiveEnabled, effectiveValue, fieldNumber, takeOverSelection } from './options';

const entry = (kind: OptionKind, fields: Partial<LaunchOptionEntry> = {}): LaunchOptionEntry => ({
  id: 'opt',
  category: 'c',
  default_enabled: false,
  default_value: null,
  label_zh: '项',
  description_zh: '',
  risk: 'none',
  conflicts_with: [],
  kind,
  ...fields,
});

describe('describeOptionKind', () => {
  it.each<[OptionKind, string]>([
    [{ type: 'toggle', args: ['-novid', '-high'], is_combo: true }, '-novid -high'],
    [{ type: 'int', flag: '+fps_max', min: 0, max: 300 }, '+fps_max <0-300>'],
    [{ type: 'float', flag: '-x', min: 0.5, max: 2, step: 0.1 }, '-x <0.5-2>'],
    [{ type: 'int_pair', x_flag: '-w', y_flag: '-h' }, '-w <W> -h <H>'],
    [{ type: 'enum', flag: '+a', choices: [['1.3333', '4:3'], ['1.7778', '16:9']] }, '+a <1.3333|1.7778>'],
    [
      {
        type: 'enum_args',
        choices: [
          { value: 'full', label_zh: '全屏', args: ['-fullscreen'] },
          { value: 'nb', label_zh: '无边框', args: ['-noborder', '-window'] },
        ],
      },
      '全屏: -fullscreen\n无边框: -noborder -window',
    ],
    [{ type: 'fov_degrees', flag: '+cl_fovScale', min: 70, max: 120, base: 70 }, '+cl_fovScale <70°-120°/70>'],
    [{ type: 'string', flag: '+exec', placeholder: 'autoexec.cfg' }, '+exec <autoexec.cfg>'],
  ])('%j gives %j', (kind, hint) => {
    expect(describeOptionKind(entry(kind))).toBe(hint);
  });
});

describe('changeOption and the effective state', () => {
  const intEntry = entry({ type: 'int', flag: '+f', min: 0, max: 9 }, { default_value: { type: 'int', value: 0 } });

  it('starts an option from its catalog defaults and keeps the other items', () => {
    const other = { enabled: true, value: null };
    const next = changeOption({ items: { other } }, intEntry, { enabled: true });
    expect(next).toEqual({ items: { other, opt: { enabled: true, value: { type: 'int', value: 0 } } } });
  });

  it('changes only the given key of an existing item', () => {
    const next = changeOption({ items: { opt: { enabled: true, value: null } } }, intEntry, {
      value: { type: 'int', value: 5 },
    });
    expect(next.items.opt).toEqual({ enabled: true, value: { type: 'int', value: 5 } });
  });

  it.each([
    ['no item', {}, false, { type: 'int', value: 0 }],
    ['an item with a null value', { opt: { enabled: true, value: null } }, true, { type: 'int', value: 0 }],
    ['an item with a value', { opt: { enabled: false, value: { type: 'int', value: 3 } } }, false, { type: 'int', value: 3 }],
  ] as const)('%s', (_name, items, enabled, value) => {
    const selection = { items: items as never };
    expect(effectiveEnabled(intEntry, selection)).toBe(enabled);
    expect(effectiveValue(intEntry, selection)).toEqual(value);
  });
});

describe('takeOverSelection', () => {
  it.each([
    [null, { items: {} }],
    [[], { items: {} }],
    [{ other: 1 }, { items: {} }],
    [{ items: [] }, { items: {} }],
    [{ items: { a: { enabled: true, value: null } } }, { items: { a: { enabled: true, value: null } } }],
  ])('%j becomes %j', (stored, selection) => {
    expect(takeOverSelection(stored)).toEqual(selection);
  });
});

describe('fieldNumber', () => {
  it.each([
    ['', 0],
    ['  ', 0],
    ['abc', 0],
    ['42', 42],
    ['1.5', 1.5],
    ['-3', -3],
    ['999999', 999999],
  ])('%j reads as %d', (text, n) => {
    expect(fieldNumber(text)).toBe(n);
  });
});

describe('detailPosition', () => {
  it.each([
    [10, 20, { left: 10, top: 20 }],
    [900, 20, { left: 1024 - 376, top: 20 }],
    [10, 700, { left: 10, top: 768 - 200 }],
  ])('pointer %d,%d in 1024×768', (x, y, pos) => {
    expect(detailPosition(x, y, 1024, 768)).toEqual(pos);
  });
});
