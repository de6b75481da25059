import { useMemo, useState } from 'react';

import type { ConfigComparison, ConfigGame } from '../../../bridge';
import { Button, Card, SectionHeader } from '../../../components';
import { FilterChip, SectionTag, configSections, formatDateTime, gameLabels, sectionLabels } from '../shared';
import type { ApplyHandler } from './index';
import { PresetSectionTags } from './PresetSectionTags';
import { communitySourceLabel, detectedGames, isConfigGame, labelTable, parseProfileLines, setWithKey, setWithKeys } from './presets';
import type { GameConfigPreset } from './presets';

export interface CommunityConfigDetailProps {
  detail: GameConfigPreset;
  comparison: ConfigComparison;
  busy: boolean;
  onApply: ApplyHandler;
}

/** Shown keyed by the config's id, so another config starts with fresh selections. */
export function CommunityConfigDetail({ detail, comparison, busy, onApply }: CommunityConfigDetailProps) {
  const lines = useMemo(() => parseProfileLines(detail.content), [detail.content]);
  const labels = useMemo(() => labelTable(comparison), [comparison]);
  const detected = detectedGames(comparison);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(lines.map((l) => l.key)));
  const [targets, setTargets] = useState<ReadonlySet<ConfigGame>>(() => new Set(detectedGames(comparison)));

  const apply = () => {
    const content = typeof detail.content === 'string' ? detail.content : '';
    Promise.resolve(onApply(content, [...selected], [...targets], communitySourceLabel(detail))).catch((err: unknown) =>
      console.warn('apply preview failed', err),
    );
  };

  const source = isConfigGame(detail.source_game) ? gameLabels[detail.source_game] : String(detail.source_game ?? '');
  const remark = typeof detail.remark === 'string' ? detail.remark : '';
  return (
    <Card>
      <div data-testid="config-detail">
        <SectionHeader
          title={<span data-testid="detail-name">{detail.name}</span>}
          subtitle={`上传者 ${detail.creator_name ?? ''} · 来源 ${source} · 更新于 ${formatDateTime(detail.updated_at)}`}
          right={<PresetSectionTags preset={detail} />}
        />
        {remark !== '' && <p className="mb-4 whitespace-pre-wrap text-xs text-(--text-secondary)" data-testid="detail-remark">{remark}</p>}
        <div className="mb-3 flex flex-wrap gap-2">
          {configSections.map((section) => {
            const keys = lines.filter((l) => labels.get(l.key)?.section === section).map((l) => l.key);
            if (keys.length === 0) return null;
            const all = keys.every((k) => selected.has(k));
            return (
              <FilterChip key={section} active={all} onClick={() => setSelected((s) => setWithKeys(s, keys, !all))}>
                {sectionLabels[section]} {all ? '已全选' : '全选'}
              </FilterChip>
            );
          })}
        </div>
        <div className="max-h-[300px] overflow-y-auto rounded-lg border border-white/8">
          {lines.map((line, i) => {
            const known = labels.get(line.key);
            return (
              <label
                key={`${line.key}#${i}`}
                className="flex cursor-pointer items-center gap-3 border-t border-white/5 px-3 py-2 first:border-t-0 hover:bg-white/3"
                data-testid="detail-line"
              >
                <input
                  type="checkbox"
                  checked={selected.has(line.key)}
                  onChange={(e) => {
                    const on = e.target.checked;
                    setSelected((s) => setWithKey(s, line.key, on));
                  }}
                />
                {known && <SectionTag section={known.section} />}
                <span className="min-w-0 flex-1">
                  <span className="block text-xs">{known?.label ?? line.key}</span>
                  <span className="block truncate font-mono text-[10px] text-(--text-tertiary)">{line.key}</span>
                </span>
                <span className="font-mono text-xs tabular-nums text-[#9dbaf5]">{line.value}</span>
              </label>
            );
          })}
        </div>
        <div className="mt-4 text-xs text-(--text-secondary)">应用目标（可多选）</div>
        <div className="mt-2 flex gap-2">
          {detected.length === 0 ? (
            <span className="text-xs text-(--text-tertiary)">未检测到可应用的本机配置</span>
          ) : (
            detected.map((game) => (
              <FilterChip key={game} active={targets.has(game)} onClick={() => setTargets((t) => setWithKey(t, game, !t.has(game)))}>
                {gameLabels[game]}
              </FilterChip>
            ))
          )}
        </div>
        <Button className="mt-4" disabled={busy || selected.size === 0 || targets.size === 0} onClick={apply}>
          预览应用
        </Button>
      </div>
    </Card>
  );
}
