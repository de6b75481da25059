import type { ConfigApplyPreview, ConfigGame, TargetApplyPreview } from '../../bridge';
import { Button, SectionHeader } from '../../components';
import { confirmLabel, replaceTotal } from './logic';
import { gameLabels } from './shared';

/** A preview waiting for the user's confirmation, with what produced it. */
export interface PendingApply {
  content: string;
  selectedKeys: string[];
  targetGames: ConfigGame[];
  /** Kept exactly as received: it goes back as the apply's `expected_preview`. */
  preview: ConfigApplyPreview;
  sourceLabel: string;
}

export interface ApplyPreviewModalProps {
  pending: PendingApply;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void | Promise<void>;
}

// Only the two buttons leave: the layer has no click handler and no key binding.
export function ApplyPreviewModal({ pending, busy, onCancel, onConfirm }: ApplyPreviewModalProps) {
  const total = replaceTotal(pending.preview);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 p-8 backdrop-blur-sm">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="应用预览"
        className="glass max-h-[85vh] w-full max-w-3xl overflow-y-auto p-5 shadow-[0_24px_80px_rgba(0,0,0,0.6)]"
      >
        <SectionHeader title="应用预览" subtitle="确认后会先完整备份；多目标任一失败时会整体回滚。" />
        <div className="grid grid-cols-2 gap-3">
          {pending.preview.targets.map((target) => (
            <TargetBox key={target.game} target={target} />
          ))}
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onCancel}>
            取消
          </Button>
          <Button disabled={busy || total === 0} onClick={() => void onConfirm()}>
            {confirmLabel(total, busy)}
          </Button>
        </div>
      </div>
    </div>
  );
}

function TargetBox({ target }: { target: TargetApplyPreview }) {
  return (
    <div className="rounded-xl border border-white/5 bg-black/25 p-4" data-testid="preview-target" data-game={target.game}>
      <div className="font-medium">{gameLabels[target.game]}</div>
      <div className="mt-3 grid grid-cols-4 gap-2">
        <PreviewCountBox label="将替换" value={target.replace_count} tone="blue" />
        <PreviewCountBox label="值相同" value={target.unchanged_count} tone="green" />
        <PreviewCountBox label="字段缺失" value={target.missing_count} tone="muted" />
        <PreviewCountBox label="目标冲突" value={target.conflict_count} tone="red" />
      </div>
      <ul className="mt-3 max-h-48 overflow-y-auto text-[11px]">
        {target.items.map((item) => (
          <li key={item.key} className="flex items-center gap-2 py-1" data-testid="preview-item" data-key={item.key}>
            <span className="min-w-0 flex-1 truncate" title={item.key}>
              {item.label}
            </span>
            <span className="max-w-[96px] truncate font-mono text-(--text-tertiary)" data-testid="preview-current">
              {item.current_values.length === 0 ? '—' : item.current_values.join(' / ')}
            </span>
            <span className="text-white/20">→</span>
            <span className="font-mono text-[#9dbaf5]" data-testid="preview-desired">
              {item.desired}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

type Tone = 'blue' | 'green' | 'muted' | 'red';
const toneClasses: Record<Tone, string> = {
  blue: 'text-[#7aa5f5]',
  green: 'text-emerald-300',
  muted: 'text-white/45',
  red: 'text-red-300',
};

function PreviewCountBox({ label, value, tone }: { label: string; value: number; tone: Tone }) {
  return (
    <div className="rounded-lg bg-white/4 py-2 text-center" data-testid="preview-count" data-label={label}>
      <div className={`text-[18px] font-semibold tabular-nums ${toneClasses[tone]}`}>{value}</div>
      <div className="text-[10px] text-(--text-tertiary)">{label}</div>
    </div>
  );
}
