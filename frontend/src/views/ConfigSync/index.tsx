import { useEffect, useRef, useState } from 'react';

import { applyGameConfig, generateGameConfigContent, listGameConfigBackups, previewGameConfigApply, scanGameConfigs } from '../../bridge';
import type { ConfigBackupRecord, ConfigComparison, ConfigGame } from '../../bridge';
import { Button } from '../../components';
import { ApplyPreviewModal } from './ApplyPreviewModal';
import type { PendingApply } from './ApplyPreviewModal';
import { BackupsTab } from './BackupsTab';
import { CommunityTab } from './CommunityTab';
import { CompareTab } from './CompareTab';
import { applySummary, syncSourceLabel } from './logic';
import { errorText } from './shared';
import type { SyncNotice } from './shared';
import { useMounted } from '../../lib/useMounted';

type ConfigSyncTab = 'compare' | 'backups' | 'community';

const tabs: { id: ConfigSyncTab; label: string }[] = [
  { id: 'compare', label: '本机对比' },
  { id: 'backups', label: '本地备份' },
  { id: 'community', label: '社区配置' },
];

export function ConfigSyncView() {
  const [tab, setTab] = useState<ConfigSyncTab>('compare');
  const [comparison, setComparison] = useState<ConfigComparison | null>(null);
  const [backups, setBackups] = useState<ConfigBackupRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusyState] = useState(false);
  const [notice, setNoticeState] = useState<SyncNotice | null>(null);
  const [pending, setPending] = useState<PendingApply | null>(null);

  // Answers that arrive after the view was left set nothing.
  const mounted = useMounted();
  // False until a backup list was taken: after a failed entry step the next
  // successful rescan fetches it too, or the backups tab would show none.
  const backupsLoaded = useRef(false);

  const setBusy = (value: boolean) => {
    if (mounted()) setBusyState(value);
  };
  const setNotice = (value: SyncNotice | null) => {
    if (mounted()) setNoticeState(value);
  };
  const showError = (err: unknown) => setNotice({ kind: 'error', text: errorText(err) });

  useEffect(() => {
    let left = false;
    Promise.all([scanGameConfigs(), listGameConfigBackups()]).then(
      ([scan, list]) => {
        if (left) return;
        setComparison(scan);
        setBackups(list);
        backupsLoaded.current = true;
        setLoading(false);
      },
      (err: unknown) => {
        if (left) return;
        showError(err);
        setLoading(false);
      },
    );
    return () => {
      left = true;
    };
  }, []);

  const rescan = async () => {
    const scan = await scanGameConfigs();
    if (mounted()) setComparison(scan);
    return scan;
  };
  const reloadBackups = async () => {
    const list = await listGameConfigBackups();
    if (!mounted()) return;
    setBackups(list);
    backupsLoaded.current = true;
  };

  const onRescan = async () => {
    setBusy(true);
    try {
      await rescan();
      if (!backupsLoaded.current) await reloadBackups();
      setNotice({ kind: 'success', text: '本机配置已重新扫描' });
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  };

  const openPreview = async (content: string, selectedKeys: string[], targetGames: ConfigGame[], sourceLabel: string) => {
    setBusy(true);
    setNotice(null);
    try {
      const preview = await previewGameConfigApply(content, selectedKeys, targetGames);
      if (mounted()) setPending({ content, selectedKeys, targetGames, preview, sourceLabel });
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  };

  const onSync = async (source: ConfigGame, target: ConfigGame, keys: string[]) => {
    setBusy(true);
    setNotice(null);
    try {
      const generated = await generateGameConfigContent(source, keys);
      await openPreview(generated.content, generated.keys, [target], syncSourceLabel(source, target));
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  };

  const confirmApply = async () => {
    if (pending === null) return;
    setBusy(true);
    setNotice(null);
    try {
      const result = await applyGameConfig({
        content: pending.content,
        selected_keys: pending.selectedKeys,
        target_games: pending.targetGames,
        expected_preview: pending.preview,
        source_label: pending.sourceLabel,
      });
      const summary = applySummary(result);
      if (mounted()) setPending(null);
      await Promise.all([rescan(), reloadBackups()]);
      setNotice({ kind: 'success', text: `应用完成。${summary}` });
    } catch (err) {
      showError(err);
    } finally {
      setBusy(false);
    }
  };

  const onBackupsChanged = async (text: string) => {
    await Promise.all([reloadBackups(), rescan()]);
    setNotice({ kind: 'success', text });
  };

  if (loading) {
    return (
      <div className="p-10 text-sm text-(--text-tertiary)" data-testid="config-sync-loading">
        正在扫描 Vorn / QV 配置…
      </div>
    );
  }

  return (
    <div className="flex min-w-[760px] flex-col gap-5 p-6" data-testid="config-sync-view">
      <div className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-semibold">配置同步</h1>
          <p className="text-sm text-(--text-tertiary)">对比灵敏度、保存完整快照，并安全应用社区配置。</p>
        </div>
        <Button variant="secondary" disabled={busy} onClick={() => void onRescan()}>
          重新扫描
        </Button>
      </div>
      <nav aria-label="配置同步功能" className="flex gap-6 border-b border-white/5">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            aria-current={tab === t.id ? 'page' : undefined}
            onClick={() => setTab(t.id)}
            className={`-mb-px border-b-2 pb-2 text-sm transition ${
              tab === t.id ? 'border-[#5b8def] text-white' : 'border-transparent text-(--text-tertiary)'
            }`}
          >
            {t.label}
          </button>
        ))}
      </nav>
      {notice !== null && (
        <div
          role="status"
          data-testid="notice"
          data-kind={notice.kind}
          className={`rounded-xl border px-4 py-2 text-sm ${
            notice.kind === 'success'
              ? 'border-emerald-500/30 bg-emerald-500/10 text-emerald-200'
              : 'border-red-500/30 bg-red-500/10 text-red-200'
          }`}
        >
          {notice.text}
        </div>
      )}
      {comparison !== null && tab === 'compare' && <CompareTab comparison={comparison} busy={busy} onSync={onSync} />}
      {comparison !== null && tab === 'backups' && (
        <BackupsTab
          comparison={comparison}
          backups={backups}
          busy={busy}
          setBusy={setBusy}
          onChanged={onBackupsChanged}
          onError={showError}
        />
      )}
      {comparison !== null && tab === 'community' && (
        <CommunityTab comparison={comparison} busy={busy} setBusy={setBusy} onApply={openPreview} onNotice={setNotice} />
      )}
      {pending !== null && (
        <ApplyPreviewModal pending={pending} busy={busy} onCancel={() => setPending(null)} onConfirm={confirmApply} />
      )}
    </div>
  );
}
