import type { ReactNode } from 'react';

import { openExternalUrl } from '../../bridge';
import type { AcceleratorEntry, DashboardConfig, GameExited, LauncherSettings, RuleEntry } from '../../bridge';
import { Button, Card, SectionHeader } from '../../components';
import { JobProgressPanel } from '../ProgressPanel';
import { kChatGroupUrl } from './links';
import { channelDisplayName, kMainActionText, kMainActionVariant, versionLabel } from './logic';
import type { MainAction, OfflineKind, ServerStats } from './logic';

/** The followed job and what its panel's buttons do. */
export interface JobActions {
  jobId: string | null;
  paused: boolean;
  jobPausable: boolean;
  onCancel: () => void;
  onTogglePause: () => void;
  onDismiss: () => void;
}

export function FollowedJobPanel({ job, pausable }: { job: JobActions & { jobId: string }; pausable: boolean }) {
  return (
    <JobProgressPanel
      jobId={job.jobId}
      paused={job.paused}
      onCancel={job.onCancel}
      onDismiss={job.onDismiss}
      {...(pausable && job.jobPausable ? { onTogglePause: job.onTogglePause } : {})}
    />
  );
}

/** Opens a link in the system browser; a refusal is only logged. */
export function openLink(url: string): void {
  openExternalUrl(url).catch((err: unknown) => console.warn('open link failed:', err));
}

function Chip({ children, tone = 'plain', testId }: { children: ReactNode; tone?: 'plain' | 'green' | 'amber'; testId?: string }) {
  const tones = {
    plain: 'bg-white/6 text-white/80',
    green: 'bg-emerald-500/15 text-emerald-300',
    amber: 'bg-amber-500/15 text-amber-300',
  };
  return (
    <span className={`inline-flex items-center gap-1.5 rounded-full px-3 py-1 text-xs ${tones[tone]}`} data-testid={testId}>
      {children}
    </span>
  );
}

export interface MainCardProps {
  settings: LauncherSettings | null;
  serverStats: ServerStats | null;
  isInstalled: boolean;
  hasUpdate: boolean | null;
  localVersion: string | null;
  remoteVersion: string | null;
  dashboard: DashboardConfig | null;
  action: MainAction;
  busy: boolean;
  detectedPath: string | null;
  launchedPid: number | null;
  gameExited: GameExited | null;
  launchError: string | null;
  actionError: string | null;
  job: JobActions;
  onMain: () => void;
  onRepair: () => void;
  onImport: (kind: OfflineKind) => void;
}

export function MainCard(props: MainCardProps) {
  const { settings, serverStats, isInstalled, hasUpdate, dashboard, action, busy, job } = props;
  const channel = settings?.selected_channel ?? '';
  const storedVersion = channel === '' ? null : (settings?.channels[channel]?.version ?? null);
  const shownLocal = props.localVersion !== null && props.localVersion !== '' ? props.localVersion : storedVersion;
  const gameVersion = dashboard?.game_version ?? '';
  const canRepair = channel !== '' && (settings?.library_root ?? '') !== '';
  const exited = props.gameExited !== null && props.gameExited.pid === props.launchedPid ? props.gameExited : null;

  return (
    <Card className="p-6">
      <div data-testid="main-card">
        <h1 className="text-2xl font-semibold">QHV 中国镜像启动器</h1>
        <div className="mt-1 text-sm text-(--text-secondary)" data-testid="home-tagline">
          社区服专用 · 镜像加速 · 一键启动
          {serverStats !== null &&
            ` · ${serverStats.servers} 服务器 · ${serverStats.players} 在线玩家 · ${serverStats.regions} 地区`}
        </div>

        {settings !== null && settings.mirror_domain !== '' && (
          <div className="mt-4 flex flex-wrap gap-2" data-testid="home-chips">
            <Chip testId="chip-channel">
              <span
                className={
                  isInstalled
                    ? 'h-2 w-2 rounded-full bg-emerald-400'
                    : 'h-2 w-2 rounded-full border border-white/50'
                }
                data-installed={isInstalled ? 'true' : 'false'}
              />
              {channelDisplayName(channel === '' ? 'LIVE' : channel)}
            </Chip>
            {isInstalled && <Chip testId="chip-local">本地 {versionLabel(shownLocal)}</Chip>}
            {props.remoteVersion !== null && props.remoteVersion !== '' && (
              <Chip testId="chip-remote">远端 {versionLabel(props.remoteVersion)}</Chip>
            )}
            {gameVersion !== '' && <Chip testId="chip-community">社区服 {versionLabel(gameVersion)}</Chip>}
            {isInstalled && hasUpdate === true && (
              <Chip tone="amber" testId="chip-update">
                ↻ 有更新
              </Chip>
            )}
            {isInstalled && hasUpdate === false && (
              <Chip tone="green" testId="chip-current">
                ✓ 已是最新
              </Chip>
            )}
          </div>
        )}

        <div className="mt-5">
          {job.jobId !== null ? (
            <FollowedJobPanel job={{ ...job, jobId: job.jobId }} pausable />
          ) : (
            <>
              <div className="flex flex-wrap gap-2">
                <Button
                  size="lg"
                  type="button"
                  variant={kMainActionVariant[action]}
                  disabled={action === 'blocked' || busy}
                  onClick={props.onMain}
                  data-testid="main-action"
                  data-action={action}
                >
                  {kMainActionText[action]}
                </Button>
                <Button variant="secondary" type="button" disabled={busy} onClick={() => props.onImport('directory')}>
                  导入离线包目录
                </Button>
                <Button variant="secondary" type="button" disabled={busy} onClick={() => props.onImport('zip')}>
                  导入离线包 zip
                </Button>
                <Button variant="secondary" type="button" disabled={!canRepair || busy} onClick={props.onRepair}>
                  校验
                </Button>
              </div>
              <div className="mt-3 flex flex-col gap-1 text-sm">
                {props.detectedPath !== null && action === 'play' && (
                  <div className="text-(--text-secondary)" data-testid="detected-hint">
                    将从已检测到的官方安装启动：<span className="font-mono">{props.detectedPath}</span>
                  </div>
                )}
                {props.launchedPid !== null && (
                  <div className="text-emerald-400" data-testid="launched">
                    已启动 (PID {props.launchedPid})
                    {exited !== null && ` · 游戏已退出 (code ${exited.code === null ? '?' : exited.code})`}
                  </div>
                )}
                {props.launchError !== null && (
                  <div className="text-red-400" data-testid="launch-error">
                    启动失败：{props.launchError}
                  </div>
                )}
                {props.actionError !== null && (
                  <div className="text-red-400" data-testid="action-error">
                    操作失败：{props.actionError}
                  </div>
                )}
              </div>
            </>
          )}
        </div>
      </div>
    </Card>
  );
}

export function AcceleratorCard({ accelerators }: { accelerators: readonly AcceleratorEntry[] }) {
  return (
    <div className="glass border-amber-500/40 bg-amber-500/8 p-5" data-testid="accelerator-card">
      <div className="flex items-start gap-3">
        <span className="text-xl text-amber-400" aria-hidden="true">
          ⚠
        </span>
        <div className="min-w-0">
          <div className="font-medium text-amber-300">检测到加速器正在运行</div>
          <p className="mt-1 text-sm text-white/75">
            社区服走镜像直连，开启加速器会把游戏流量绕到错误的节点，<strong>导致丢包、卡顿、甚至断线</strong>
            。建议在启动游戏前先关闭加速器。
          </p>
          <div className="mt-2 flex flex-wrap gap-2">
            {accelerators.map((a, i) => (
              <span key={`${a.pid}-${i}`} className="rounded-md bg-black/30 px-2 py-0.5 text-xs" data-testid="accelerator-tag">
                {a.name} <span className="text-white/50">({a.process_name})</span>
              </span>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

export function AnnouncementCard({ dashboard }: { dashboard: DashboardConfig | null }) {
  const title = dashboard?.announcement.title ?? '';
  const content = dashboard?.announcement.content ?? '';
  const docs = dashboard?.docs_url ?? '';
  const offline = dashboard?.offline_package_url ?? '';
  return (
    <Card>
      <div data-testid="announcement-card">
        <SectionHeader icon="📣" title={title === '' ? '公告' : title} />
        {content === '' ? (
          <p className="text-sm text-(--text-tertiary)">暂无公告。</p>
        ) : (
          <p className="text-sm whitespace-pre-wrap text-white/80" data-testid="announcement-content">
            {content}
          </p>
        )}
        <div className="mt-4 flex flex-wrap gap-2">
          {docs !== '' && (
            <Button variant="secondary" type="button" onClick={() => openLink(docs)}>
              📖 查看文档
            </Button>
          )}
          {offline !== '' && (
            <Button variant="secondary" type="button" onClick={() => openLink(offline)}>
              📦 离线包下载
            </Button>
          )}
          <Button variant="secondary" type="button" onClick={() => openLink(kChatGroupUrl)}>
            💬 加入QQ群
          </Button>
        </div>
      </div>
    </Card>
  );
}

export function RulesCard({ rules }: { rules: readonly RuleEntry[] }) {
  return (
    <Card>
      <div data-testid="rules-card">
        <SectionHeader icon="📜" title="服务器规则" />
        <ul className="grid grid-cols-1 gap-2 text-sm lg:grid-cols-2">
          {rules.map((rule, i) => (
            <li key={i} className="flex gap-2 rounded-lg bg-white/4 px-3 py-2" data-testid="rule">
              <span>{rule.icon}</span>
              <span className="text-white/80">{rule.text}</span>
            </li>
          ))}
        </ul>
      </div>
    </Card>
  );
}
