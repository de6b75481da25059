import { describe, expect, it } from 'vitest';

import { describeInputDevice, formatKd, weaponLabel, weaponNames } from './labels';

describe('describeInputDevice', () => {
  it.each([
    [' GAMEPAD ', '🎮', '手柄'],
    ['controller', '🎮', '手柄'],
    ['Keyboard_Mouse', '⌨', '键鼠'],
    ['mouse_keyboard', '⌨', '键鼠'],
    ['keyboard', '⌨', '键鼠'],
    ['mouse', '⌨', '键鼠'],
    ['touch', '?', '未知'],
    ['', '?', '未知'],
    [undefined, '?', '未知'],
    [3, '?', '未知'],
  ])('%j is %s %s', (device, icon, label) => {
    expect(describeInputDevice(device)).toMatchObject({ icon, label });
  });
});

describe('weaponLabel', () => {
  it.each([
    ['PLAYER', '近战'],
    ['trigger_hurt', '致命区域'],
    ['Ember Carbine', '余烬卡宾枪'],
    ['STORM_CALLER', '唤雷者'],
    ['Unheard Of', 'Unheard Of'],
    ['constructor', 'constructor'],
    ['', ''],
    [null, ''],
  ])('%j is %j', (weapon, label) => {
    expect(weaponLabel(weapon)).toBe(label);
  });

  it('holds 26 weapons, three with a blank and one with an underscore, and the two damage sources', () => {
    const ids = Object.keys(weaponNames).filter((id) => id !== 'trigger_hurt' && id !== 'player');
    expect(ids).toHaveLength(26);
    expect(ids.filter((id) => id.includes(' '))).toHaveLength(3);
    expect(ids.filter((id) => id.includes('_'))).toHaveLength(1);
    expect(ids.every((id) => id === id.toLowerCase())).toBe(true);
  });
});

describe('formatKd', () => {
  it.each([
    [1, '1.00'],
    [2.345, '2.35'],
    [0, '0.00'],
    ['1.5', '—'],
    [null, '—'],
    [Number.NaN, '—'],
  ])('%j is %j', (kd, text) => {
    expect(formatKd(kd)).toBe(text);
  });
});
