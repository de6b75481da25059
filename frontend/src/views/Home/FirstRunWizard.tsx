import { useState } from 'react';

import { pickPath } from '../../bridge';
import type { DashboardConfig, InstallPathSuggestion } from '../../bridge';
import { Button } from '../../components';
import { FollowedJobPanel, openLink } from './HomeCards';
import type { JobActions } from './HomeCards';
import { candidateRoot, freeSpaceLabel, kRequiredFreeBytes, toSlashPath } from './logic';
import type { OfflineKind } from './logic';
import { useDebouncer } from '../../lib/useDebounced';

const kSteps = [
  { label: '选择目录', heading: '选择游戏安装目录' },
  { label: '下载离线包', heading: '下载离线安装包' },
  { label: '导入安装', heading: '导入离线安装包' },
  { label: '校验文件', heading: '校验游戏文件' },
] as const;

const kCopiedMs = 1_500;

export interface FirstRunWizardProps {
  step: number;
  target: string | null;
  suggestions: InstallPathSuggestion[] | null;
  detectedRoot: string | null;
  dashboard: DashboardConfig | null;
  actionError: string | null;
  busy: boolean;
  job: JobActions;
  onSkip: () => void;
  onTarget: (target: string) => void;
  onConfirm: (target: string) => void;
  onNext: () => void;
  onImport: (kind: OfflineKind) => void;
}

function StepIndicator({ step }: { step: number }) {
  return (
    <ol className="flex items-center gap-2" data-testid="wizard-steps">
      {kSteps.map((s, i) => {
        const state = i < step ? 'done' : i === step ? 'current' : 'later';
        const badge = {
          done: 'bg-emerald-500 text-white',
          current: 'bg-[#5b8def] text-white',
          later: 'bg-white/10 text-white/50',
        }[state];
        return (
          <li key={s.label} className="flex items-center gap-2" data-state={state}>
            {i > 0 && <span className="h-px w-6 bg-white/20" aria-hidden="true" />}
            <span className={`flex h-6 w-6 items-center justify-center rounded-full text-xs font-semibold ${badge}`}>
              {state === 'done' ? '✓' : i + 1}
            </span>
            <span className={state === 'current' ? 'text-sm font-medium text-white' : 'text-sm text-white/50'}>
              {s.label}
            </span>
          </li>
        );
      })}
    </ol>
  );
}

export function FirstRunWizard(props: FirstRunWizardProps) {
  const { step, target, suggestions, detectedRoot, dashboard, job } = props;
  const [linkCopied, setLinkCopied] = useState(false);
  // "已复制" turns back after a while; leaving the wizard drops the timer.
  const copiedTimer = useDebouncer(kCopiedMs, 'drop');

  const link = dashboard?.offline_package_url ?? '';
  const detected = detectedRoot === null ? null : toSlashPath(detectedRoot);
  const shownSuggestions = (suggestions ?? []).filter(
    (s) => detected === null || candidateRoot(s.path).toLowerCase() !== detected.toLowerCase(),
  );

  const copyLink = () => {
    navigator.clipboard.writeText(link).then(
      () => {
        setLinkCopied(true);
        copiedTimer.schedule(() => setLinkCopied(false));
      },
      // A refused write leaves the label as it is.
      () => undefined,
    );
  };

  const pickManually = () => {
    pickPath({ directory: true, title: '选择安装根目录（建议 30GB 以上可用空间）' }).then(
      (picked) => {
        if (picked !== null) props.onTarget(picked);
      },
      () => undefined,
    );
  };

  const current = kSteps[step] ?? kSteps[0];
  return (
    <div className="glass border-[#5b8def]/40 p-6" data-testid="wizard" data-step={step}>
      <div className="mb-5 flex items-center justify-between gap-3">
        <StepIndicator step={step} />
        <button type="button" className="text-sm text-white/60 hover:text-white" onClick={props.onSkip}>
          跳过
        </button>
      </div>
      <h2 className="text-xl font-semibold">{current.heading}</h2>

      {step === 0 && (
        <div className="mt-3 flex flex-col gap-3">
          <p className="text-sm text-white/70">请选择安装路径，需要至少 30GB 可用空间。建议使用 C 盘以外的磁盘。</p>
          {suggestions === null ? (
            <p className="text-sm text-white/50">正在扫描磁盘…</p>
          ) : (
            <div className="flex flex-col gap-2">
              <div className="text-xs text-white/50">可用安装路径</div>
              {shownSuggestions.map((s) => {
                const root = candidateRoot(s.path);
                const roomy = s.free_bytes >= kRequiredFreeBytes;
                const chosen = root === target;
                return (
                  <button
                    key={s.path}
                    type="button"
                    disabled={!roomy}
                    onClick={() => props.onTarget(root)}
                    data-testid="wizard-candidate"
                    data-selected={chosen ? 'true' : 'false'}
                    className={[
                      'flex items-center justify-between rounded-xl border px-4 py-2.5 text-left text-sm transition',
                      chosen ? 'border-[#5b8def] bg-[#5b8def]/15' : 'border-white/10 bg-white/4 hover:bg-white/8',
                      roomy ? '' : 'cursor-not-allowed opacity-40',
                    ].join(' ')}
                  >
                    <span className="font-mono">{root}</span>
                    <span className={roomy ? 'text-emerald-400' : 'text-red-400'}>{freeSpaceLabel(s.free_bytes)} 可用</span>
                  </button>
                );
              })}
              {detected !== null && (
                <button
                  type="button"
                  onClick={() => props.onTarget(detected)}
                  data-testid="wizard-detected"
                  data-selected={detected === target ? 'true' : 'false'}
                  className={[
                    'flex items-center justify-between rounded-xl border px-4 py-2.5 text-left text-sm transition',
                    detected === target ? 'border-emerald-500 bg-emerald-500/15' : 'border-white/10 bg-white/4 hover:bg-white/8',
                  ].join(' ')}
                >
                  <span className="font-mono">{detected}</span>
                  <span className="rounded bg-emerald-500/20 px-2 py-0.5 text-xs text-emerald-300">已安装</span>
                </button>
              )}
            </div>
          )}
          {target !== null && target !== '' && (
            <div className="text-sm text-white/70" data-testid="wizard-target">
              实际安装目录：<span className="font-mono">{`${toSlashPath(target)}/QHV Library/<频道>/`}</span>
            </div>
          )}
          <div className="flex gap-2">
            <Button
              variant="primary"
              type="button"
              disabled={target === null || target === ''}
              onClick={() => {
                if (target !== null && target !== '') props.onConfirm(target);
              }}
            >
              确认选择
            </Button>
            <Button variant="secondary" type="button" onClick={pickManually}>
              手动选择…
            </Button>
          </div>
        </div>
      )}

      {step === 1 && (
        <div className="mt-3 flex flex-col gap-3">
          <p className="text-sm text-white/70">
            游戏完整包约 30GB，建议通过离线包安装（比在线下载更快更稳定）。 请复制下方链接或在浏览器中打开，下载完成后进入下一步。
          </p>
          {link !== '' ? (
            <div className="flex flex-col gap-2 rounded-xl bg-black/30 p-3">
              <div className="font-mono text-xs break-all text-white/80" data-testid="wizard-link">
                {link}
              </div>
              <div className="flex gap-2">
                <Button variant="secondary" type="button" onClick={copyLink}>
                  {linkCopied ? '已复制 ✓' : '复制链接'}
                </Button>
                <Button variant="primary" type="button" onClick={() => openLink(link)}>
                  在浏览器中打开
                </Button>
              </div>
            </div>
          ) : (
            <p className="text-sm text-amber-400">离线包地址暂未配置，请联系管理员或直接跳过使用在线安装。</p>
          )}
          <div>
            <Button variant="primary" type="button" onClick={props.onNext}>
              已下载，进入下一步
            </Button>
          </div>
        </div>
      )}

      {step === 2 && (
        <div className="mt-3 flex flex-col gap-3">
          <p className="text-sm text-white/70">选择已下载的离线包（支持 zip 压缩包或已解压的目录）。</p>
          {job.jobId !== null ? (
            <FollowedJobPanel job={{ ...job, jobId: job.jobId }} pausable={false} />
          ) : (
            <div className="flex gap-2">
              <Button variant="primary" type="button" disabled={props.busy} onClick={() => props.onImport('zip')}>
                选择离线包 zip
              </Button>
              <Button variant="secondary" type="button" disabled={props.busy} onClick={() => props.onImport('directory')}>
                选择已解压的目录
              </Button>
            </div>
          )}
          {props.actionError !== null && (
            <div className="text-sm text-red-400" data-testid="wizard-error">
              导入失败：{props.actionError}
            </div>
          )}
        </div>
      )}

      {step === 3 && (
        <div className="mt-3 flex flex-col gap-3">
          <p className="text-sm text-white/70">正在校验文件完整性，确保所有游戏文件与服务器一致。</p>
          {job.jobId !== null ? (
            <FollowedJobPanel job={{ ...job, jobId: job.jobId }} pausable />
          ) : (
            <p className="text-sm text-emerald-400">校验完成，可以开始游戏了！</p>
          )}
        </div>
      )}
    </div>
  );
}
