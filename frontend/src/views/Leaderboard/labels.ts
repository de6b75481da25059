// Display helpers shared by the leaderboard and the profile view.

export type DeviceKind = 'controller' | 'keyboard_mouse' | 'unknown';

export interface InputDeviceInfo {
  kind: DeviceKind;
  icon: string;
  label: string;
}

const controller: InputDeviceInfo = { kind: 'controller', icon: '🎮', label: '手柄' };
const keyboardMouse: InputDeviceInfo = { kind: 'keyboard_mouse', icon: '⌨', label: '键鼠' };
const unknown: InputDeviceInfo = { kind: 'unknown', icon: '?', label: '未知' };

export function describeInputDevice(device: unknown): InputDeviceInfo {
  const text = typeof device === 'string' ? device.trim().toLowerCase() : '';
  switch (text) {
    case 'controller':
    case 'gamepad':
      return controller;
    case 'keyboard_mouse':
    case 'mouse_keyboard':
    case 'keyboard':
    case 'mouse':
      return keyboardMouse;
    default:
      return unknown;
  }
}

/** Weapon identifiers (lower case) and their display names. */
export const weaponNames: Readonly<Record<string, string>> = {
  'ember carbine': '余烬卡宾枪',
  'rook smg': '白嘴鸦冲锋枪',
  'iron lance': '铁枪',
  storm_caller: '唤雷者',
  vesper: '晚星',
  halberd: '战戟',
  kestrel: '红隼',
  sparrow: '麻雀',
  bulwark: '壁垒',
  talon: '利爪',
  hornet: '黄蜂',
  marrow: '骨髓',
  quill: '翎羽',
  warden: '守望者',
  ashfall: '落灰',
  cinder: '余火',
  longshot: '远射',
  wyvern: '飞龙',
  brambler: '荆棘',
  hailstorm: '冰雹',
  pike: '长矛',
  sable: '黑貂',
  harrier: '鹞',
  thresher: '长尾鲨',
  lantern: '提灯',
  riptide: '激流',
  trigger_hurt: '致命区域',
  player: '近战',
};

export function weaponLabel(weapon: unknown): string {
  if (typeof weapon !== 'string' || weapon === '') return '';
  const lower = weapon.toLowerCase();
  return Object.hasOwn(weaponNames, lower) ? (weaponNames[lower] as string) : weapon;
}

/** A kill/death ratio with two decimals; "—" for anything that is not a number. */
export function formatKd(kd: unknown): string {
  return typeof kd === 'number' && Number.isFinite(kd) ? kd.toFixed(2) : '—';
}

/** A count as received; "—" for anything that is not a number. */
export function formatCount(n: unknown): string {
  return typeof n === 'number' && Number.isFinite(n) ? String(n) : '—';
}
