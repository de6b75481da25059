import { describe, expect, it } from 'vitest';

import { parseProfileLines, setWithKey, setWithKeys } from './presets';

describe('parseProfileLines', () => {
  it.each([
    ['one line', 'mouse_sensitivity "1.5"', [['mouse_sensitivity', '1.5']]],
    ['CRLF and LF breaks', 'a "1"\r\nb "2"\nc "3"', [['a', '1'], ['b', '2'], ['c', '3']]],
    ['tabs and several blanks between', 'a\t"1"\nb   "x y"', [['a', '1'], ['b', 'x y']]],
    ['blank lines and comments dropped', '\n// note\na "1"\n\n# x "2"', [['a', '1']]],
    ['leading blanks dropped', ' a "1"', []],
    ['trailing text dropped', 'a "1" // c', []],
    ['trailing blank dropped', 'a "1" ', []],
    ['an empty value dropped', 'a ""', []],
    ['a quote inside the value dropped', 'a "1"2"', []],
    ['no blank before the value dropped', 'a"1"', []],
    ['a key with other characters dropped', 'a.b "1"\na-b "1"\n键 "1"', []],
    ['a lone CR is not a break', 'a "1"\rb "2"', []],
    ['not a text', undefined, []],
  ])('%s', (_name, content, lines) => {
    expect(parseProfileLines(content).map((l) => [l.key, l.value])).toEqual(lines);
  });
});

describe('set helpers', () => {
  it('return new sets and keep the order keys were added in', () => {
    const start = new Set(['b']);
    const more = setWithKeys(start, ['a', 'c', 'b'], true);
    expect([...more]).toEqual(['b', 'a', 'c']);
    expect([...start]).toEqual(['b']);
    expect([...setWithKey(more, 'a', false)]).toEqual(['b', 'c']);
    expect([...setWithKeys(more, ['b', 'c'], false)]).toEqual(['a']);
  });
});
