import { describeInputDevice } from './labels';
import type { DeviceKind } from './labels';

const deviceClasses: Record<DeviceKind, string> = {
  controller: 'border-purple-400/40 bg-purple-500/10 text-purple-200',
  keyboard_mouse: 'border-[#5b8def]/40 bg-[#5b8def]/10 text-[#b4cbf7]',
  unknown: 'border-white/15 bg-white/5 text-(--text-secondary)',
};

export function InputDeviceBadge({ device, compact = false }: { device: unknown; compact?: boolean }) {
  const info = describeInputDevice(device);
  const size = compact ? 'gap-1 px-1.5 py-px text-[10px]' : 'gap-1.5 px-2 py-0.5 text-[11px]';
  return (
    <span
      className={`inline-flex items-center whitespace-nowrap rounded-md border ${size} ${deviceClasses[info.kind]}`}
      title={`输入设备：${info.label}`}
      data-testid="input-device"
    >
      <span aria-hidden="true">{info.icon}</span>
      {info.label}
    </span>
  );
}

const medalClasses = ['bg-amber-400 text-black', 'bg-slate-300 text-black', 'bg-orange-600 text-white'];

export function RankBadge({ position }: { position: number }) {
  const medal = medalClasses[position - 1];
  if (medal !== undefined) {
    return (
      <span
        className={`inline-flex h-6 w-6 items-center justify-center rounded-full text-xs font-bold ${medal}`}
        data-testid="rank"
        data-medal="true"
      >
        {position}
      </span>
    );
  }
  return (
    <span className="text-xs text-(--text-tertiary)" data-testid="rank">
      {position}
    </span>
  );
}
