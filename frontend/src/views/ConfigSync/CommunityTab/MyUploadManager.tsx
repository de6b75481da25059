import { useEffect, useRef, useState } from 'react';
import type { FormEvent } from 'react';

import { generateGameConfigContent } from '../../../bridge';
import type { ConfigComparison, ConfigGame, GameConfigEntry } from '../../../bridge';
import { deleteMyGameConfig, fetchMyGameConfig, saveMyGameConfig, useAuth } from '../../../community';
import { Button, Card, SectionHeader } from '../../../components';
import { EmptyNote, FilterChip, SectionTag, configSections, errorText, gameLabels, sectionLabels } from '../shared';
import type { SyncNotice } from '../shared';
import { detectedGames, isConfigGame, parseProfileLines, setWithKey, setWithKeys } from './presets';
import type { GameConfigPreset } from './presets';
import { useLatestEffect } from '../../../lib/useLatestEffect';

export interface MyUploadManagerProps {
  comparison: ConfigComparison;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  onSaved: () => void;
  onNotice: (notice: SyncNotice | null) => void;
}

const kNotUploaded = '尚未上传配置';

const presentEntries = (comparison: ConfigComparison, game: ConfigGame): GameConfigEntry[] =>
  comparison[game].entries.filter((e) => e.present);

const selectableKeys = (comparison: ConfigComparison, game: ConfigGame): string[] =>
  presentEntries(comparison, game)
    .filter((e) => !e.conflict)
    .map((e) => e.key);

export function MyUploadManager({ comparison, busy, setBusy, onSaved, onNotice }: MyUploadManagerProps) {
  const { appKey } = useAuth();
  const detected = detectedGames(comparison);
  const [sourceGame, setSourceGame] = useState<ConfigGame>(() => detected[0] ?? 'vorn');
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());
  const [name, setName] = useState('');
  const [remark, setRemark] = useState('');
  const [existing, setExisting] = useState<GameConfigPreset | null>(null);
  const [loading, setLoading] = useState(false);
  const latestNotice = useRef(onNotice);
  latestNotice.current = onNotice;

  // A login, a logout or a rescan reloads the stored config and resets the form to it.
  useLatestEffect((current) => {
    if (appKey === null) {
      setExisting(null);
      setLoading(false);
      return;
    }
    setLoading(true);
    fetchMyGameConfig(appKey).then(
      (answer) => {
        if (!current()) return;
        const own = (typeof answer === 'object' && answer !== null ? answer : {}) as GameConfigPreset;
        const games = detectedGames(comparison);
        const stored = isConfigGame(own.source_game) ? own.source_game : null;
        const source: ConfigGame = stored !== null && comparison[stored].detected ? stored : (games[0] ?? stored ?? 'vorn');
        const usable = new Set(selectableKeys(comparison, source));
        setExisting(own);
        setName(typeof own.name === 'string' ? own.name : '');
        setRemark(typeof own.remark === 'string' ? own.remark : '');
        setSourceGame(source);
        setSelected(new Set(parseProfileLines(own.content).map((l) => l.key).filter((k) => usable.has(k))));
        setLoading(false);
      },
      (err: unknown) => {
        if (!current()) return;
        const text = errorText(err);
        if (text.includes(kNotUploaded)) {
          setExisting(null);
          setName('');
          setRemark('');
        } else {
          latestNotice.current({ kind: 'error', text });
        }
        setLoading(false);
      },
    );
  }, [appKey, comparison]);

  // A new source keeps the selected keys it can give, or selects all it can.
  const sourceKeysRef = useRef(() => selectableKeys(comparison, sourceGame));
  sourceKeysRef.current = () => selectableKeys(comparison, sourceGame);
  useEffect(() => {
    const usable = sourceKeysRef.current();
    setSelected((previous) => {
      const kept = [...previous].filter((k) => usable.includes(k));
      return new Set(kept.length > 0 ? kept : usable);
    });
  }, [sourceGame]);

  if (appKey === null) {
    return (
      <Card>
        <EmptyNote text="上传配置需要先使用 AppKey 登录；请点击左下角的「登录」。" />
      </Card>
    );
  }
  if (loading) {
    return (
      <Card>
        <EmptyNote text="正在读取你的配置…" />
      </Card>
    );
  }
  if (detected.length === 0) {
    return (
      <Card>
        <EmptyNote text="未检测到 Vorn 或 QV 配置，暂时无法上传。" />
      </Card>
    );
  }

  const entries = presentEntries(comparison, sourceGame);
  const canSubmit = !busy && name.trim() !== '' && selected.size > 0;

  const save = async (key: string) => {
    const hadConfig = existing !== null;
    setBusy(true);
    onNotice(null);
    try {
      const generated = await generateGameConfigContent(sourceGame, [...selected]);
      const trimmedRemark = remark.trim();
      const body = {
        name: name.trim(),
        remark: trimmedRemark === '' ? null : trimmedRemark,
        source_game: sourceGame,
        content: generated.content,
      };
      const saved = await saveMyGameConfig(key, body);
      setExisting(typeof saved === 'object' && saved !== null ? (saved as GameConfigPreset) : body);
      onSaved();
      onNotice({ kind: 'success', text: hadConfig ? '你的社区配置已更新' : '社区配置已上传' });
    } catch (err) {
      onNotice({ kind: 'error', text: errorText(err) });
    } finally {
      setBusy(false);
    }
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (name.trim() === '' || selected.size === 0) return;
    void save(appKey);
  };

  const remove = async (key: string) => {
    if (!window.confirm('删除你唯一的社区配置？')) return;
    setBusy(true);
    try {
      await deleteMyGameConfig(key);
      setExisting(null);
      setName('');
      setRemark('');
      onSaved();
      onNotice({ kind: 'success', text: '社区配置已删除' });
    } catch (err) {
      onNotice({ kind: 'error', text: errorText(err) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex items-start gap-4" data-testid="upload-manager">
      <Card className="w-[320px] shrink-0">
        <form onSubmit={submit}>
          <SectionHeader
            title={<span data-testid="upload-title">{existing !== null ? '更新我的配置' : '上传配置'}</span>}
            subtitle="每位上传者仅保留一份，保存时会覆盖更新。"
          />
          <label htmlFor="preset-name" className="mb-1 block text-xs text-(--text-secondary)">
            名称 *
          </label>
          <input
            id="preset-name"
            type="text"
            required
            maxLength={64}
            value={name}
            onChange={(e) => setName(e.target.value)}
            placeholder="例如：低敏全倍镜配置"
          />
          <label htmlFor="preset-remark" className="mt-4 mb-1 block text-xs text-(--text-secondary)">
            备注
          </label>
          <textarea
            id="preset-remark"
            rows={5}
            maxLength={500}
            value={remark}
            onChange={(e) => setRemark(e.target.value)}
            placeholder="可选：说明配置风格或使用建议"
          />
          <div className="mt-4 text-xs text-(--text-secondary)">唯一数值来源</div>
          <div className="mt-2 flex gap-2">
            {detected.map((game) => (
              <FilterChip key={game} active={sourceGame === game} onClick={() => setSourceGame(game)}>
                {gameLabels[game]}
              </FilterChip>
            ))}
          </div>
          <div className="mt-5 flex gap-2">
            <Button type="submit" disabled={!canSubmit}>
              {existing !== null ? '保存更新' : '上传'}
            </Button>
            {existing !== null && (
              <Button type="button" variant="danger" disabled={busy} onClick={() => void remove(appKey)}>
                删除
              </Button>
            )}
          </div>
        </form>
      </Card>
      <Card padding={false} className="min-w-0 flex-1">
        <div className="border-b border-white/8 p-4">
          <div className="text-sm font-medium">选择公开的配置项</div>
          <div className="text-xs text-(--text-tertiary)">仅展示来源游戏中实际存在的字段；冲突字段会标红且无法生成。</div>
          <div className="mt-3 flex flex-wrap gap-2">
            {configSections.map((section) => {
              const keys = entries.filter((e) => e.section === section && !e.conflict).map((e) => e.key);
              if (keys.length === 0) return null;
              const all = keys.every((k) => selected.has(k));
              return (
                <FilterChip key={section} active={all} onClick={() => setSelected((s) => setWithKeys(s, keys, !all))}>
                  {sectionLabels[section]} {all ? '取消全选' : '全选'}
                </FilterChip>
              );
            })}
          </div>
        </div>
        <div className="max-h-[520px] overflow-y-auto">
          {entries.map((entry) => (
            <label
              key={entry.key}
              data-testid="upload-entry"
              className={`flex items-center gap-3 border-t border-white/5 px-4 py-2 first:border-t-0 ${
                entry.conflict ? 'cursor-not-allowed bg-red-500/5' : 'cursor-pointer hover:bg-white/3'
              }`}
            >
              <input
                type="checkbox"
                disabled={entry.conflict}
                checked={!entry.conflict && selected.has(entry.key)}
                onChange={(e) => {
                  const on = e.target.checked;
                  setSelected((s) => setWithKey(s, entry.key, on));
                }}
              />
              <SectionTag section={entry.section} />
              <span className="min-w-0 flex-1">
                <span className="block text-xs">{entry.label}</span>
                <span className="block truncate font-mono text-[10px] text-(--text-tertiary)">{entry.key}</span>
              </span>
              {entry.conflict ? (
                <span className="text-xs text-red-400">多值冲突</span>
              ) : (
                <span className="font-mono text-xs text-[#9dbaf5]">{entry.value}</span>
              )}
            </label>
          ))}
        </div>
      </Card>
    </div>
  );
}
