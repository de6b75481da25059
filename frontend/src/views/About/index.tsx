import { useCallback, useEffect, useRef, useState } from 'react';

import type { PendingUpdate, UpdateCheckStatus } from '../../app/launcherUpdate';
import { downloadAndApplyUpdate, errorMessage } from '../../bridge';
import { Button, Card, SectionHeader } from '../../components';
import { kLauncherUpdateJobId, useJobStore, useLauncherUpdateProgress } from '../../jobs';
import { formatUpdateBytes, updatePercent } from './version';
import { useMounted } from '../../lib/useMounted';

export interface AboutViewProps {
  pendingUpdate: PendingUpdate | null;
  onUpdateDismissed: () => void;
  currentVersion: string;
  checkStatus: UpdateCheckStatus;
  checkError: string | null;
  onCheckForUpdate: () => void;
}

export function AboutView(props: AboutViewProps) {
  const { pendingUpdate, currentVersion } = props;
  return (
    <div className="mx-auto flex max-w-[672px] flex-col gap-5 p-6" data-testid="about-view">
      <Card>
        <div className="text-2xl font-semibold">QHV 中国镜像启动器</div>
        <div className="mt-1 text-sm text-white/60" data-testid="about-version">
          v{currentVersion} · C++ + React
        </div>
        <p className="mt-4 text-sm text-white/70">
          本启动器面向中国大陆用户的 Vorn（Quillhaven）社区服。下载协议与官方 Quillhaven 启动器完全兼容，但所有 URL
          改为可配置的镜像源。
        </p>
        <p className="mt-2 text-xs text-white/50">非官方项目，仅用于让大陆玩家更顺利地接入社区服务器。</p>
      </Card>
      {pendingUpdate !== null ? (
        <UpdateCard update={pendingUpdate} onDismiss={props.onUpdateDismissed} />
      ) : (
        <ManualCheckCard {...props} />
      )}
    </div>
  );
}

function ManualCheckCard({ checkStatus, checkError, currentVersion, onCheckForUpdate }: AboutViewProps) {
  const checking = checkStatus === 'checking';
  return (
    <Card>
      <SectionHeader title="检查更新" subtitle="启动时已自动检查一次，也可随时手动检查。" />
      <div className="flex items-center gap-4">
        <Button variant="secondary" type="button" disabled={checking} onClick={onCheckForUpdate}>
          {checking ? '检查中…' : '检查更新'}
        </Button>
        <span className="text-sm" data-testid="update-check-status">
          {checkStatus === 'up-to-date' && (
            <span className="text-emerald-400">✓ 当前已是最新版本（v{currentVersion}）</span>
          )}
          {checkStatus === 'idle' && <span className="text-white/50">当前版本 v{currentVersion}</span>}
          {checkStatus === 'error' && (
            <span className="text-red-400">
              检查失败
              {checkError !== null && checkError !== '' ? `：${checkError}` : ''}
            </span>
          )}
        </span>
      </div>
    </Card>
  );
}

function UpdateCard({ update, onDismiss }: { update: PendingUpdate; onDismiss: () => void }) {
  const store = useJobStore();
  const [downloading, setDownloading] = useState(false);
  const [downloadError, setDownloadError] = useState<string | null>(null);
  // Each download gets a number; only the latest call's outcome is applied, so
  // the rejection of a detached call neither shows nor ends a newer one.
  const latestCall = useRef(0);
  const mounted = useMounted();
  const stored = useLauncherUpdateProgress();
  const progress = downloading ? stored : null;


  // What the automatic start looks at, current before the next render.
  const running = useRef(false);
  const failed = useRef(false);

  const startDownload = useCallback(() => {
    if (update.url === '') return;
    const call = ++latestCall.current;
    running.current = true;
    failed.current = false;
    store.forget(kLauncherUpdateJobId);
    setDownloading(true);
    setDownloadError(null);
    downloadAndApplyUpdate(update.url).then(
      () => undefined,
      (err: unknown) => {
        if (!mounted() || call !== latestCall.current) return;
        running.current = false;
        failed.current = true;
        setDownloadError(errorMessage(err));
        setDownloading(false);
        store.forget(kLauncherUpdateJobId);
      },
    );
  }, [store, update.url]);

  const cancelDownload = () => {
    latestCall.current += 1;
    running.current = false;
    failed.current = false;
    setDownloading(false);
    setDownloadError(null);
    store.forget(kLauncherUpdateJobId);
  };

  // A forced update starts by itself when shown, unless it has just failed.
  useEffect(() => {
    if (update.force && !running.current && !failed.current) startDownload();
  }, [update.force, startDownload]);

  const percent = progress === null ? null : updatePercent(progress.bytes_done, progress.bytes_total);
  const forced = update.force;
  return (
    <div
      className={[
        'glass p-5',
        forced ? 'border-red-500/50 bg-red-500/5' : 'border-[#5b8def]/50 bg-[#5b8def]/5',
      ].join(' ')}
      data-testid="update-card"
      data-force={forced ? 'true' : 'false'}
    >
      <SectionHeader
        title={`新版本 ${update.version} 可用`}
        subtitle={forced ? '此版本为强制更新，请尽快完成更新。' : '建议更新以获得最新功能和修复。'}
      />
      {downloading && (
        <div className="mb-3">
          <div className="h-2 overflow-hidden rounded-full bg-black/40" data-testid="update-track">
            {percent !== null ? (
              <div
                className="h-full rounded-full bg-linear-to-r from-[#5b8def] to-[#10b981] transition-[width] duration-300"
                style={{ width: `${percent}%` }}
                data-testid="update-bar"
              />
            ) : (
              <div
                className="h-full w-full animate-pulse rounded-full bg-linear-to-r from-[#5b8def] to-[#10b981]"
                data-testid="update-bar-pulse"
              />
            )}
          </div>
          {progress !== null && (
            <div className="mt-1.5 text-xs text-white/60 tabular-nums" data-testid="update-bytes">
              {formatUpdateBytes(progress.bytes_done)}
              {progress.bytes_total !== null && progress.bytes_total !== 0
                ? ` / ${formatUpdateBytes(progress.bytes_total)} (${Math.round(percent ?? 0)}%)`
                : ''}
            </div>
          )}
        </div>
      )}
      {downloadError !== null && (
        <div className="mb-3 rounded-lg bg-red-500/10 px-3 py-2 text-xs text-red-400" data-testid="update-error">
          更新失败：{downloadError}
        </div>
      )}
      <div className="flex gap-2">
        {!downloading && (
          <Button variant="primary" type="button" onClick={startDownload}>
            {downloadError !== null ? '重试更新' : '立即更新'}
          </Button>
        )}
        {downloading && (
          <Button variant="secondary" type="button" onClick={cancelDownload}>
            取消下载
          </Button>
        )}
        {!downloading && !forced && (
          <Button variant="secondary" type="button" onClick={onDismiss}>
            稍后
          </Button>
        )}
      </div>
    </div>
  );
}
