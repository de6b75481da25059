import type { JsonValue, LaunchOptionEntry, LaunchOptionSelection, OptionValue, SelectionEntry } from '../../bridge';

export const resolutionPresets: readonly { width: number; height: number; label: string }[] = [
  { width: 1024, height: 768, label: '1024×768 (4:3)' },
  { width: 1280, height: 720, label: '1280×720 (720P)' },
  { width: 1280, height: 960, label: '1280×960 (4:3)' },
  { width: 1600, height: 900, label: '1600×900 (16:9)' },
  { width: 1680, height: 1050, label: '1680×1050 (16:10)' },
  { width: 1920, height: 1080, label: '1920×1080 (1K)' },
  { width: 1920, height: 1200, label: '1920×1200 (16:10)' },
  { width: 2560, height: 1440, label: '2560×1440 (2K)' },
  { width: 3840, height: 2160, label: '3840×2160 (4K)' },
];

export const fovPresets: readonly number[] = [70, 90, 100, 110, 120];

export const emptySelection = (): LaunchOptionSelection => ({ items: {} });

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored selection when it has the shape of one, else a fresh empty one. */
export function takeOverSelection(stored: JsonValue | undefined): LaunchOptionSelection {
  if (isObject(stored) && isObject(stored.items)) return stored as unknown as LaunchOptionSelection;
  return emptySelection();
}

/** The kind hint shown in the detail popover. */
export function describeOptionKind(entry: LaunchOptionEntry): string {
  const kind = entry.kind;
  switch (kind.type) {
    case 'toggle':
      return kind.args.join(' ');
    case 'int':
    case 'float':
      return `${kind.flag} <${kind.min}-${kind.max}>`;
    case 'int_pair':
      return `${kind.x_flag} <W> ${kind.y_flag} <H>`;
    case 'enum':
      return `${kind.flag} <${kind.choices.map(([value]) => value).join('|')}>`;
    case 'enum_args':
      return kind.choices.map((c) => `${c.label_zh}: ${c.args.join(' ')}`).join('\n');
    case 'fov_degrees':
      return `${kind.flag} <${kind.min}°-${kind.max}°/${kind.base}>`;
    case 'string':
      return `${kind.flag} <${kind.placeholder}>`;
    default:
      return '';
  }
}

export function effectiveEnabled(entry: LaunchOptionEntry, selection: LaunchOptionSelection): boolean {
  const item = selection.items[entry.id];
  return item !== undefined ? item.enabled : (entry.default_enabled ?? false);
}

export function effectiveValue(entry: LaunchOptionEntry, selection: LaunchOptionSelection): OptionValue | null {
  const item = selection.items[entry.id];
  if (item?.value !== undefined && item.value !== null) return item.value;
  return entry.default_value ?? null;
}

/** A new selection with one key of one option changed; an option's first item starts from its catalog defaults. */
export function changeOption(
  selection: LaunchOptionSelection,
  entry: LaunchOptionEntry,
  change: { enabled: boolean } | { value: OptionValue },
): LaunchOptionSelection {
  const base: SelectionEntry = selection.items[entry.id] ?? {
    enabled: entry.default_enabled ?? false,
    value: entry.default_value ?? null,
  };
  const next: SelectionEntry = { enabled: base.enabled, value: base.value ?? null, ...change };
  return { ...selection, items: { ...selection.items, [entry.id]: next } };
}

/** A number field's text as the number it sends: empty or unreadable gives 0, a fraction stays. */
export function fieldNumber(text: string): number {
  if (text.trim() === '') return 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

/** Where the detail popover goes: at the pointer, kept inside the window. */
export function detailPosition(x: number, y: number, innerWidth: number, innerHeight: number) {
  return { left: Math.min(x, innerWidth - 376), top: Math.min(y, innerHeight - 200) };
}

export function matchesPreset(pair: readonly [number, number]): boolean {
  return resolutionPresets.some((p) => p.width === pair[0] && p.height === pair[1]);
}
