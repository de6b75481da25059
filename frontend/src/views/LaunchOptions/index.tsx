import { useEffect, useRef, useState } from 'react';
import type { MouseEvent as ReactMouseEvent } from 'react';

import { composeLaunchArgs, getLaunchOptionCatalog, validateLaunchArgs } from '../../bridge';
import type { JsonValue, LaunchArgIssue, LaunchOptionCatalog, LaunchOptionEntry, LaunchOptionSelection, OptionValue } from '../../bridge';
import { Button, Card, SectionHeader } from '../../components';
import { useDebouncedEffect, useDebouncer } from '../../lib/useDebounced';
import { useSettings } from '../../settings/SettingsContext';
import {
  changeOption,
  describeOptionKind,
  detailPosition,
  effectiveEnabled,
  effectiveValue,
  emptySelection,
  fieldNumber,
  fovPresets,
  matchesPreset,
  resolutionPresets,
  takeOverSelection,
} from './options';
import { useMounted } from '../../lib/useMounted';

const kSaveDelayMs = 300;
const kCopiedMs = 1500;

interface OpenDetail {
  entry: LaunchOptionEntry;
  x: number;
  y: number;
}

export function LaunchOptionsView() {
  const { settings, update } = useSettings();
  const [catalog, setCatalog] = useState<LaunchOptionCatalog | null>(null);
  const [selection, setSelection] = useState<LaunchOptionSelection>(emptySelection);
  const [args, setArgs] = useState<string[]>([]);
  const [issues, setIssues] = useState<LaunchArgIssue[]>([]);
  const [copied, setCopied] = useState(false);
  const [detail, setDetail] = useState<OpenDetail | null>(null);
  const [takenOver, setTakenOver] = useState(false);
  const mounted = useMounted();
  const composeSeq = useRef(0);
  // "已复制 ✓" turns back after a while; leaving the view drops the timer.
  const copiedTimer = useDebouncer(kCopiedMs, 'drop');

  useEffect(() => {
    getLaunchOptionCatalog().then(
      (c) => {
        if (mounted()) setCatalog(c);
      },
      (err: unknown) => console.error('get_launch_option_catalog failed', err),
    );
  }, [mounted]);

  // Once per showing: the stored selection replaces the empty one.
  useEffect(() => {
    if (takenOver || settings === null) return;
    setSelection(takeOverSelection(settings.launch_option_selection));
    setTakenOver(true);
  }, [settings, takenOver]);

  // Every selection is composed and validated; only the latest pair may land.
  useEffect(() => {
    composeSeq.current += 1;
    const seq = composeSeq.current;
    Promise.all([composeLaunchArgs(selection), validateLaunchArgs(selection)]).then(
      ([composed, checked]) => {
        if (!mounted() || seq !== composeSeq.current) return;
        setArgs(composed);
        setIssues(checked);
      },
      (err: unknown) => console.error('compose/validate launch args failed', err),
    );
  }, [selection]);

  // Saved 300 ms after the last change, the take-over included; leaving the
  // view sends a save that is still waiting.
  useDebouncedEffect(
    () => {
      if (!takenOver) return undefined;
      const saved = selection;
      return () => {
        update({ launch_option_selection: saved as unknown as JsonValue }).catch((err: unknown) =>
          console.error('saving launch_option_selection failed', err),
        );
      };
    },
    kSaveDelayMs,
    // Only a change of the selection starts a save, never a settings change alone.
    [selection, takenOver],
    'flush',
  );

  const preview = args.join(' ');

  const copy = () => {
    navigator.clipboard.writeText(preview).then(
      () => {
        if (!mounted()) return;
        setCopied(true);
        copiedTimer.schedule(() => setCopied(false));
      },
      (err: unknown) => console.error('copying the launch args failed', err),
    );
  };

  if (catalog === null) {
    return (
      <div className="p-6 text-sm text-(--text-secondary)" data-testid="launch-options-loading">
        加载启动项目录中…
      </div>
    );
  }

  return (
    <div className="grid h-full grid-cols-[1fr_360px] gap-5 p-6" data-testid="launch-options-view">
      <div className="flex min-h-0 flex-col gap-5 overflow-y-auto">
        {catalog.categories.map((category) => (
          <Card key={category.id}>
            <SectionHeader title={category.label_zh} />
            <div className="flex flex-col gap-2">
              {catalog.entries
                .filter((e) => e.category === category.id)
                .map((entry) => (
                  <LaunchOptionCard
                    key={entry.id}
                    entry={entry}
                    enabled={effectiveEnabled(entry, selection)}
                    value={effectiveValue(entry, selection)}
                    onToggle={(enabled) => setSelection((s) => changeOption(s, entry, { enabled }))}
                    onValue={(value) => setSelection((s) => changeOption(s, entry, { value }))}
                    onContextMenu={(event) => {
                      event.preventDefault();
                      setDetail({ entry, x: event.clientX, y: event.clientY });
                    }}
                  />
                ))}
            </div>
          </Card>
        ))}
      </div>
      <div className="flex flex-col gap-4">
        <Card>
          <SectionHeader title="启动参数预览" subtitle="编辑后自动保存。" />
          <div
            className="max-h-40 min-h-16 overflow-y-auto rounded-lg bg-black/40 p-3 font-mono text-xs break-all text-[#4ade80]"
            data-testid="launch-args-preview"
          >
            {preview === '' ? <span className="text-(--text-tertiary)">（无）</span> : preview}
          </div>
          <div className="mt-3 flex gap-2">
            <Button onClick={copy}>{copied ? '已复制 ✓' : '一键复制'}</Button>
            <Button variant="secondary" onClick={() => setSelection(emptySelection())}>
              恢复默认
            </Button>
          </div>
        </Card>
        {issues.length > 0 && (
          <Card>
            <SectionHeader title={`警告 (${issues.length})`} />
            <div className="flex flex-col gap-2" data-testid="launch-issues">
              {issues.map((issue, i) => (
                <div
                  key={i}
                  data-testid="launch-issue"
                  data-severity={issue.severity}
                  className={[
                    'rounded-lg px-3 py-2 text-xs',
                    issue.severity === 'danger' ? 'bg-red-500/15 text-red-200' : 'bg-amber-500/15 text-amber-200',
                  ].join(' ')}
                >
                  {`⚠ ${issue.message_zh}`}
                </div>
              ))}
            </div>
          </Card>
        )}
        <Card>
          <p className="text-xs text-(--text-tertiary)">
            提示：启动项配置会自动保存到本地，首页【启动游戏】会读取这里的设置传给 qvgame.exe。右键任一项可查看详细描述。
          </p>
        </Card>
      </div>
      {detail !== null && <LaunchOptionDetail detail={detail} onClose={() => setDetail(null)} />}
    </div>
  );
}

interface LaunchOptionCardProps {
  entry: LaunchOptionEntry;
  enabled: boolean;
  value: OptionValue | null;
  onToggle: (enabled: boolean) => void;
  onValue: (value: OptionValue) => void;
  onContextMenu: (event: ReactMouseEvent) => void;
}

export function LaunchOptionCard({ entry, enabled, value, onToggle, onValue, onContextMenu }: LaunchOptionCardProps) {
  const combo = entry.kind.type === 'toggle' && entry.kind.is_combo;
  return (
    <div
      data-testid="launch-option"
      data-option-id={entry.id}
      data-enabled={enabled}
      onContextMenu={onContextMenu}
      className={[
        'rounded-xl border p-3 select-none',
        enabled ? 'border-[#5b8def] bg-[#5b8def]/8' : 'border-white/8 hover:bg-white/4',
      ].join(' ')}
    >
      <label className="flex cursor-pointer items-start gap-3">
        <input
          type="checkbox"
          className="mt-1"
          checked={enabled}
          onChange={(e) => onToggle(e.target.checked)}
          aria-label={entry.label_zh}
        />
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2 text-sm">
            <span>{entry.label_zh}</span>
            {combo && <span className="rounded bg-purple-500/20 px-1.5 text-[11px] text-purple-200">组合</span>}
            {entry.risk === 'caution' && (
              <span className="rounded bg-amber-500/20 px-1.5 text-[11px] text-amber-200">需注意</span>
            )}
          </div>
          <div className="line-clamp-2 text-xs text-(--text-tertiary)">{entry.description_zh}</div>
        </div>
      </label>
      {enabled && (
        <div className="mt-2 pl-7">
          <LaunchOptionEditor entry={entry} value={value} onValue={onValue} />
        </div>
      )}
    </div>
  );
}

const fieldClass = 'rounded-lg border border-white/10 bg-black/30 px-2 py-1 text-sm';
// The theme makes number fields as wide as their box, so the box sets their width.
const fieldBox = 'w-24 shrink-0';
const chipClass = (on: boolean) =>
  ['rounded-lg border px-2 py-1 text-xs', on ? 'border-[#5b8def] bg-[#5b8def]/20' : 'border-white/10 bg-white/4'].join(' ');

/** A number field: its bounds limit only the step arrows, a typed number is sent as it is. */
function NumberField({
  min,
  max,
  step,
  value,
  onNumber,
}: {
  min: number;
  max: number;
  step?: number;
  value: number;
  onNumber: (n: number) => void;
}) {
  return (
    <div className={fieldBox}>
      <input
        type="number"
        data-testid="option-number"
        className={fieldClass}
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onNumber(fieldNumber(e.target.value))}
      />
    </div>
  );
}

export function LaunchOptionEditor({
  entry,
  value,
  onValue,
}: {
  entry: LaunchOptionEntry;
  value: OptionValue | null;
  onValue: (value: OptionValue) => void;
}) {
  const kind = entry.kind;
  switch (kind.type) {
    case 'toggle':
      return null;
    case 'int':
    case 'float': {
      const type = kind.type;
      const shown = value?.type === type ? value.value : kind.min;
      return (
        <NumberField
          min={kind.min}
          max={kind.max}
          {...(type === 'float' ? { step: kind.step } : {})}
          value={shown}
          onNumber={(n) => onValue({ type, value: n })}
        />
      );
    }
    case 'fov_degrees': {
      const shown = value?.type === 'int' ? value.value : kind.max;
      const send = (n: number) => onValue({ type: 'int', value: n });
      return (
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-1">
            {fovPresets.map((n) => (
              <button key={n} type="button" className={chipClass(n === shown)} onClick={() => send(n)}>
                {`${n}°`}
              </button>
            ))}
          </div>
          <div className="flex items-center gap-2 text-sm">
            <input
              type="range"
              className="min-w-32 flex-1"
              data-testid="option-slider"
              min={kind.min}
              max={kind.max}
              step={1}
              value={shown}
              onChange={(e) => send(Number(e.target.value))}
            />
            <NumberField min={kind.min} max={kind.max} step={1} value={shown} onNumber={send} />
            <span>度</span>
          </div>
        </div>
      );
    }
    case 'int_pair': {
      const shown: [number, number] = value?.type === 'int_pair' ? value.value : [1920, 1080];
      const send = (pair: [number, number]) => onValue({ type: 'int_pair', value: pair });
      return (
        <div className="flex flex-col gap-2">
          <div className="flex flex-wrap gap-1">
            {resolutionPresets.map((p) => {
              const on = p.width === shown[0] && p.height === shown[1];
              return (
                <button
                  key={p.label}
                  type="button"
                  data-testid="resolution-preset"
                  data-active={on}
                  className={chipClass(on)}
                  onClick={() => send([p.width, p.height])}
                >
                  {p.label}
                </button>
              );
            })}
          </div>
          <div className="flex items-center gap-2 text-sm">
            <div className={fieldBox}>
              <input
                type="number"
                data-testid="resolution-width"
                className={fieldClass}
                value={shown[0]}
                onChange={(e) => send([fieldNumber(e.target.value), shown[1]])}
              />
            </div>
            <span>×</span>
            <div className={fieldBox}>
              <input
                type="number"
                data-testid="resolution-height"
                className={fieldClass}
                value={shown[1]}
                onChange={(e) => send([shown[0], fieldNumber(e.target.value)])}
              />
            </div>
            <span className="text-xs whitespace-nowrap text-(--text-tertiary)" data-testid="resolution-note">
              {matchesPreset(shown) ? '已匹配预设' : '自定义'}
            </span>
          </div>
        </div>
      );
    }
    case 'enum': {
      const shown = value?.type === 'enum' ? value.value : (kind.choices[0]?.[0] ?? '');
      return (
        <select
          data-testid="option-select"
          className="rounded-lg border border-white/10 bg-black/30 px-2 py-1 text-sm"
          value={shown}
          onChange={(e) => onValue({ type: 'enum', value: e.target.value })}
        >
          {kind.choices.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
        </select>
      );
    }
    case 'enum_args': {
      const shown = value?.type === 'enum' ? value.value : (kind.choices[0]?.value ?? '');
      return (
        <div className="flex flex-wrap gap-1">
          {kind.choices.map((c) => (
            <button
              key={c.value}
              type="button"
              data-active={c.value === shown}
              className={chipClass(c.value === shown)}
              onClick={() => onValue({ type: 'enum', value: c.value })}
            >
              {c.label_zh}
            </button>
          ))}
        </div>
      );
    }
    case 'string': {
      const shown = value?.type === 'string' ? value.value : '';
      return (
        <input
          type="text"
          data-testid="option-text"
          className="w-full rounded-lg border border-white/10 bg-black/30 px-2 py-1 text-sm"
          placeholder={kind.placeholder}
          value={shown}
          onChange={(e) => onValue({ type: 'string', value: e.target.value })}
        />
      );
    }
    default:
      return null;
  }
}

export function LaunchOptionDetail({ detail, onClose }: { detail: OpenDetail; onClose: () => void }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (panel.current && e.target instanceof Node && panel.current.contains(e.target)) return;
      onClose();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);
  const { entry } = detail;
  const hint = describeOptionKind(entry);
  const pos = detailPosition(detail.x, detail.y, window.innerWidth, window.innerHeight);
  return (
    <div
      ref={panel}
      data-testid="launch-option-detail"
      data-option-id={entry.id}
      onContextMenu={(e) => e.preventDefault()}
      style={{ left: pos.left, top: pos.top }}
      className="fixed z-50 w-[360px] max-w-[360px] rounded-xl border border-white/10 bg-black/80 p-4 text-sm backdrop-blur"
    >
      <div className="mb-2 flex items-center gap-2">
        <span className="font-bold">{entry.label_zh}</span>
        {entry.risk !== 'none' && (
          <span
            className={[
              'rounded px-1.5 text-[11px]',
              entry.risk === 'danger' ? 'bg-red-500/20 text-red-200' : 'bg-amber-500/20 text-amber-200',
            ].join(' ')}
          >
            {entry.risk === 'danger' ? '高风险' : '需注意'}
          </span>
        )}
      </div>
      <div className="text-xs whitespace-pre-line text-(--text-secondary)">{entry.description_zh}</div>
      {hint !== '' && (
        <div className="mt-2 rounded bg-black/50 px-2 py-1 font-mono text-[11px] whitespace-pre-line text-[#4ade80]">
          {hint}
        </div>
      )}
      <div className="mt-2 text-[11px] text-(--text-tertiary)">{`id: ${entry.id}`}</div>
    </div>
  );
}
