import { useEffect, useRef, useState } from 'react';
import type { FormEvent } from 'react';

import type { ConfigComparison } from '../../../bridge';
import { fetchGameConfig, fetchGameConfigs } from '../../../community';
import { Button, Card } from '../../../components';
import { EmptyNote, FilterChip, errorText, gameLabels } from '../shared';
import type { SyncNotice } from '../shared';
import { CommunityConfigDetail } from './CommunityConfigDetail';
import type { ApplyHandler } from './index';
import { PresetSectionTags } from './PresetSectionTags';
import { isConfigGame } from './presets';
import type { GameConfigPreset } from './presets';
import { useLatestEffect } from '../../../lib/useLatestEffect';

const kPageSize = 20;
type DeviceFilter = 'all' | 'mouse_keyboard' | 'controller';

const deviceChips: { value: DeviceFilter; label: string }[] = [
  { value: 'all', label: '全部' },
  { value: 'mouse_keyboard', label: '包含键鼠' },
  { value: 'controller', label: '包含手柄' },
];

export interface CommunityBrowserProps {
  comparison: ConfigComparison;
  busy: boolean;
  onApply: ApplyHandler;
  reloadToken: number;
  onNotice: (notice: SyncNotice | null) => void;
}

const sameId = (a: unknown, b: unknown) => a !== undefined && a === b;
const idKey = (id: unknown) => JSON.stringify(id ?? null);

export function CommunityBrowser({ comparison, busy, onApply, reloadToken, onNotice }: CommunityBrowserProps) {
  const [searchInput, setSearchInput] = useState('');
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<DeviceFilter>('all');
  const [page, setPage] = useState(1);
  const [rows, setRows] = useState<GameConfigPreset[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [detail, setDetail] = useState<GameConfigPreset | null>(null);
  const [detailLoading, setDetailLoading] = useState(false);
  const detailRequest = useRef(0);
  const latestNotice = useRef(onNotice);
  latestNotice.current = onNotice;

  useEffect(
    () => () => {
      detailRequest.current += 1;
    },
    [],
  );

  useLatestEffect((current) => {
    // Only the newest load may fill the list.
    setLoading(true);
    fetchGameConfigs({
      q: search === '' ? undefined : search,
      input_device: filter === 'all' ? undefined : filter,
      page_no: page,
      page_size: kPageSize,
    }).then(
      (envelope) => {
        if (!current()) return;
        const list = Array.isArray(envelope?.data)
          ? (envelope.data.filter((r) => typeof r === 'object' && r !== null) as GameConfigPreset[])
          : [];
        setRows(list);
        setTotal(typeof envelope?.total === 'number' && Number.isFinite(envelope.total) ? envelope.total : 0);
        if (detail !== null && !list.some((r) => sameId(r.id, detail.id))) setDetail(null);
        setLoading(false);
      },
      (err: unknown) => {
        if (!current()) return;
        latestNotice.current({ kind: 'error', text: errorText(err) });
        setLoading(false);
      },
    );
  }, [search, filter, page, reloadToken, detail]);

  // Only the config opened last may fill the detail: an older answer that
  // arrives late must not replace what "预览应用" would apply.
  const open = (row: GameConfigPreset) => {
    detailRequest.current += 1;
    const mine = detailRequest.current;
    setDetailLoading(true);
    onNotice(null);
    fetchGameConfig(row.id ?? '').then(
      (answer) => {
        if (detailRequest.current !== mine) return;
        if (typeof answer === 'object' && answer !== null) setDetail(answer as GameConfigPreset);
        setDetailLoading(false);
      },
      (err: unknown) => {
        if (detailRequest.current !== mine) return;
        latestNotice.current({ kind: 'error', text: errorText(err) });
        setDetailLoading(false);
      },
    );
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    setPage(1);
    setSearch(searchInput.trim());
  };

  return (
    <div className="flex items-start gap-4" data-testid="community-browser">
      <Card padding={false} className="min-w-[300px] flex-[0.9]">
        <form onSubmit={submit} className="flex gap-2 p-4">
          <input
            type="text"
            value={searchInput}
            onChange={(e) => setSearchInput(e.target.value)}
            placeholder="搜索名称或上传者"
            aria-label="搜索社区配置"
          />
          <Button type="submit" disabled={loading} className="shrink-0">
            搜索
          </Button>
        </form>
        <div className="flex gap-2 px-4 pb-3">
          {deviceChips.map((chip) => (
            <FilterChip
              key={chip.value}
              active={filter === chip.value}
              onClick={() => {
                setFilter(chip.value);
                setPage(1);
              }}
            >
              {chip.label}
            </FilterChip>
          ))}
        </div>
        {loading ? (
          <EmptyNote text="正在加载社区配置…" />
        ) : rows.length === 0 ? (
          <EmptyNote text="没有匹配的社区配置" />
        ) : (
          <div className="max-h-[500px] overflow-y-auto" data-testid="config-list">
            {rows.map((row, i) => (
              <button
                key={`${idKey(row.id)}#${i}`}
                type="button"
                onClick={() => open(row)}
                data-testid="config-row"
                className={`flex w-full flex-col gap-1 border-t border-white/5 px-4 py-3 text-left hover:bg-white/3 ${
                  detail !== null && sameId(row.id, detail.id) ? 'bg-[#5b8def]/10' : ''
                }`}
              >
                <span className="flex w-full items-center gap-2">
                  <span className="min-w-0 flex-1 truncate text-sm font-medium">{row.name}</span>
                  <span className="text-[10px] text-(--text-tertiary)">
                    {isConfigGame(row.source_game) ? gameLabels[row.source_game] : ''}
                  </span>
                </span>
                <span className="truncate text-xs text-(--text-secondary)">{row.creator_name}</span>
                <PresetSectionTags preset={row} />
              </button>
            ))}
          </div>
        )}
        <div className="flex items-center justify-between border-t border-white/8 px-4 py-3 text-xs text-(--text-tertiary)">
          <span data-testid="config-total">共 {total} 份</span>
          <span className="flex items-center gap-2">
            <button type="button" disabled={page <= 1} onClick={() => setPage((p) => p - 1)} className="disabled:opacity-40">
              上一页
            </button>
            <span data-testid="config-page">{page}</span>
            <button
              type="button"
              disabled={page * kPageSize >= total}
              onClick={() => setPage((p) => p + 1)}
              className="disabled:opacity-40"
            >
              下一页
            </button>
          </span>
        </div>
      </Card>
      <div className="min-w-[420px] flex-[1.35]">
        {detailLoading ? (
          <Card>
            <EmptyNote text="正在读取配置详情…" />
          </Card>
        ) : detail !== null ? (
          <CommunityConfigDetail key={idKey(detail.id)} detail={detail} comparison={comparison} busy={busy} onApply={onApply} />
        ) : (
          <Card>
            <EmptyNote text="选择一份配置查看并应用" />
          </Card>
        )}
      </div>
    </div>
  );
}
