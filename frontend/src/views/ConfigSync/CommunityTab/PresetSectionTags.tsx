import type { ConfigSection } from '../../../bridge';
import { SectionTag } from '../shared';
import type { GameConfigPreset } from './presets';

export function PresetSectionTags({ preset }: { preset: GameConfigPreset }) {
  const sections: ConfigSection[] = [];
  if (preset.has_mouse === true) sections.push('mouse_keyboard');
  if (preset.has_controller === true) sections.push('controller');
  if (preset.has_fov === true) sections.push('fov');
  return (
    <span className="flex flex-wrap gap-1">
      {sections.map((s) => (
        <SectionTag key={s} section={s} />
      ))}
    </span>
  );
}
