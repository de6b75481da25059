import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';

import { detectExistingQhv, errorMessage, openConfigFolder, openLogFolder, pickPath, testProxy } from '../../bridge';
import type { ExistingInstall, ProxyTestResult } from '../../bridge';
import { Button, Card, SectionHeader } from '../../components';
import { useMounted } from '../../lib/useMounted';
import { useSettings } from '../../settings/SettingsContext';
import { detectedLocations, installDirPreview, kCustomLocation, locationChoice, locationLabel } from './settings';
import type { ProxyKind } from './settings';
import { useSettingsForm } from './useSettingsForm';

const optionClass = (on: boolean) =>
  [
    'flex-1 rounded-xl border px-3 py-2 text-sm transition',
    on ? 'border-[#5b8def] bg-[#5b8def]/15 text-white' : 'border-white/10 bg-white/4 text-(--text-tertiary)',
  ].join(' ');
const fieldClass = 'w-full rounded-lg border border-white/10 bg-black/30 px-3 py-2 text-sm';

export function SettingsView() {
  const { settings, loading, error, update, reload } = useSettings();
  const { form, edit, takenCopy, pathErrors, pathWarnings, busy, setBusy, savedAt, saveError, reset } = useSettingsForm({
    settings,
    update,
    reload,
  });
  const [choice, setChoice] = useState(kCustomLocation);
  const [detected, setDetected] = useState<ExistingInstall[] | null>(null);
  const [testResult, setTestResult] = useState<ProxyTestResult | null>(null);
  const mounted = useMounted();

  // Detection, once.
  useEffect(() => {
    detectExistingQhv().then(
      (list) => {
        if (mounted()) setDetected(list);
      },
      () => {
        if (mounted()) setDetected([]);
      },
    );
  }, []);

  const locations = detected === null ? [] : detectedLocations(detected);
  const rootNow = useRef(form.libraryRoot);
  rootNow.current = form.libraryRoot;
  // Follows the detection and the stored root as taken over, not every keystroke.
  useEffect(() => {
    if (detected === null) return;
    setChoice(locationChoice(detectedLocations(detected), rootNow.current));
  }, [detected, takenCopy]);

  const runTest = async () => {
    setBusy('test');
    setTestResult(null);
    const domain = form.mirror.trim();
    try {
      const result = await testProxy(domain === '' ? null : domain);
      if (mounted()) setTestResult(result);
    } catch (err) {
      if (mounted()) setTestResult({ ok: false, status: null, latency_ms: 0, error: errorMessage(err) });
    } finally {
      if (mounted()) setBusy(null);
    }
  };

  const browse = async () => {
    try {
      const picked = await pickPath({ directory: true, multiple: false, title: '选择安装根目录' });
      if (picked === null || !mounted()) return;
      edit({ libraryRoot: picked });
      setChoice(kCustomLocation);
    } catch {
      // The chooser's failures are not shown.
    }
  };

  if (settings === null && loading) return <div className="p-6 text-sm">加载中…</div>;
  if (error !== null) return <div className="p-6 text-sm text-red-300">{`加载设置失败：${error}`}</div>;
  if (settings === null) return null;

  const mirror = form.mirror.trim();
  const isMac = navigator.userAgent.includes('Mac');
  return (
    <div className="relative flex h-full flex-col overflow-y-auto" data-testid="settings-view">
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-5 p-6">
        <SettingsCard icon="🌐" title="网络代理" subtitle="代理切换会立即重建 HTTP 客户端，但已经在下载中的文件不会被打断。">
          <div className="flex gap-2">
            {(
              [
                ['system', '系统代理'],
                ['custom', '自定义'],
                ['none', '不使用'],
              ] as [ProxyKind, string][]
            ).map(([kind, label]) => (
              <button
                key={kind}
                type="button"
                data-active={form.proxyKind === kind}
                className={optionClass(form.proxyKind === kind)}
                onClick={() => edit({ proxyKind: kind })}
              >
                {label}
              </button>
            ))}
          </div>
          {form.proxyKind === 'custom' && (
            <input
              type="text"
              className={`${fieldClass} mt-3`}
              data-testid="proxy-url"
              placeholder="http://127.0.0.1:7890 或 socks5://127.0.0.1:1080"
              value={form.proxyUrl}
              onChange={(e) => edit({ proxyUrl: e.target.value })}
            />
          )}
          <div className="mt-3 flex items-center gap-3">
            <Button variant="secondary" disabled={busy === 'test'} onClick={() => void runTest()}>
              {busy === 'test' ? '测试中…' : '测试连通性'}
            </Button>
            <span className="text-xs text-(--text-tertiary)">未填写镜像源时会用官方 CDN 进行测试。</span>
          </div>
          {testResult !== null && (
            <div
              data-testid="proxy-test-result"
              className={[
                'mt-3 rounded-lg px-3 py-2 text-sm',
                testResult.ok ? 'bg-emerald-500/15 text-emerald-200' : 'bg-red-500/15 text-red-200',
              ].join(' ')}
            >
              {testResult.ok
                ? `连接成功 · HTTP ${testResult.status ?? ''} · ${testResult.latency_ms} ms`
                : `失败：${testResult.error ?? '未知错误'} (${testResult.latency_ms} ms)`}
            </div>
          )}
        </SettingsCard>

        <SettingsCard icon="🪞" title="镜像源" subtitle="镜像 CDN 域名，修改后会自动保存。">
          <input
            type="text"
            className={fieldClass}
            data-testid="mirror-domain"
            placeholder={__QHV_DEFAULT_MIRROR_HOST__}
            value={form.mirror}
            onChange={(e) => edit({ mirror: e.target.value })}
          />
          {mirror !== '' && (
            <div className="mt-2 font-mono text-xs text-(--text-tertiary)">
              {`校验文件：https://${mirror}/launcher/live_game/checksums.json`}
            </div>
          )}
        </SettingsCard>

        <SettingsCard
          icon="↻"
          title="更新方式"
          subtitle="点击「更新」时如何处理已变化的文件。默认优先使用体积更小、速度更快的补丁包。"
        >
          <div className="flex gap-2">
            <button
              type="button"
              className={optionClass(form.updateStrategy === 'patch')}
              onClick={() => edit({ updateStrategy: 'patch' })}
            >
              补丁包（推荐）
            </button>
            <button
              type="button"
              className={optionClass(form.updateStrategy === 'verify')}
              onClick={() => edit({ updateStrategy: 'verify' })}
            >
              完整校验
            </button>
          </div>
          {form.updateStrategy === 'patch' && (
            <p className="mt-2 text-xs text-(--text-tertiary)">
              补丁包仅支持从当前版本直接更新到最新版本；没有匹配的补丁时，将自动切换为完整校验。
            </p>
          )}
        </SettingsCard>

        <SettingsCard
          icon={'\u{1F5BC}\u{FE0F}'}
          title="HD 高清纹理"
          subtitle="可选的 *.opt.starpak 纹理包，体积较大。关闭时安装/校验会跳过，与官方启动器一致。"
        >
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={form.hdTextures} onChange={(e) => edit({ hdTextures: e.target.checked })} />
            下载 HD 高清纹理
          </label>
        </SettingsCard>

        <SettingsCard
          icon="🎮"
          title="启动器启动时打开 EA App"
          subtitle="打开本启动器时会在后台尝试启动 EA App；点击「启动游戏」时只校验 EA App 是否仍在运行，以及当前 Windows 用户下是否已有 EA 登录档案。未运行或未登录会中止启动。"
        >
          <label className="flex items-center gap-2 text-sm">
            <input
              type="checkbox"
              checked={form.eaAppAtStart}
              onChange={(e) => edit({ eaAppAtStart: e.target.checked })}
            />
            随启动器打开 EA App
          </label>
        </SettingsCard>

        <SettingsCard icon="📁" title="安装位置" subtitle={`实际安装目录：${installDirPreview(form.libraryRoot)}`}>
          <select
            className={fieldClass}
            data-testid="location-choice"
            value={choice}
            onChange={(e) => {
              const value = e.target.value;
              setChoice(value);
              if (value !== kCustomLocation) edit({ libraryRoot: value });
            }}
          >
            {locations.map((l) => (
              <option key={l.libraryRoot} value={l.libraryRoot}>
                {locationLabel(l)}
              </option>
            ))}
            <option value={kCustomLocation}>{locations.length > 0 ? '自定义位置…' : '自定义位置'}</option>
          </select>
          {choice === kCustomLocation && (
            <div className="mt-2 flex gap-2">
              <input
                type="text"
                className={fieldClass}
                data-testid="library-root"
                placeholder={'例如 D:\\\\Games'}
                value={form.libraryRoot}
                onChange={(e) => edit({ libraryRoot: e.target.value })}
              />
              <Button variant="secondary" className="shrink-0" onClick={() => void browse()}>
                浏览…
              </Button>
            </div>
          )}
          {detected !== null && locations.length === 0 && (
            <p className="mt-2 text-xs text-(--text-tertiary)" data-testid="no-detected-install">
              {`未检测到已有安装${isMac ? '（macOS 不支持检测）' : ''}，请手动填写。`}
            </p>
          )}
          {pathErrors.map((text, i) => (
            <div key={`e${i}`} data-testid="path-error" className="mt-2 rounded-lg bg-red-500/15 px-3 py-1 text-xs text-red-200">
              {`✗ ${text}`}
            </div>
          ))}
          {pathWarnings.map((text, i) => (
            <div
              key={`w${i}`}
              data-testid="path-warning"
              className="mt-2 rounded-lg bg-amber-500/15 px-3 py-1 text-xs text-amber-200"
            >
              {`⚠ ${text}`}
            </div>
          ))}
        </SettingsCard>

        <SettingsCard icon="⬇" title="下载并发数" subtitle="同时下载多少个文件。每个分块文件内部最多 8 个并发分块。建议 4-8。">
          <div className="flex items-center gap-3">
            <input
              type="range"
              className="flex-1"
              data-testid="concurrent-downloads"
              min={1}
              max={16}
              step={1}
              value={form.concurrentDownloads}
              onChange={(e) => edit({ concurrentDownloads: Number(e.target.value) })}
            />
            <span className="w-6 text-right text-sm">{form.concurrentDownloads}</span>
          </div>
        </SettingsCard>

        <SettingsCard icon="⚒" title="高级">
          <div className="flex gap-2">
            <Button variant="secondary" onClick={() => void openLogFolder().catch(() => undefined)}>
              打开日志目录
            </Button>
            <Button variant="secondary" onClick={() => void openConfigFolder().catch(() => undefined)}>
              打开配置目录
            </Button>
          </div>
        </SettingsCard>
      </div>
      <div className="sticky bottom-0 mt-auto flex items-center justify-end gap-3 bg-linear-to-t from-[#0b0f17] to-transparent px-6 py-4">
        {busy === 'autosave' && <span className="text-sm text-(--text-secondary)">保存中…</span>}
        {savedAt !== null && busy !== 'autosave' && (
          <span className="text-sm text-emerald-300" data-testid="settings-saved">
            已自动保存 ✓
          </span>
        )}
        {saveError !== null && (
          <span className="text-sm text-red-300" data-testid="settings-save-error">{`保存失败：${saveError}`}</span>
        )}
        <Button variant="secondary" size="lg" disabled={busy === 'reset'} onClick={() => void reset()}>
          {busy === 'reset' ? '重置中…' : '重置'}
        </Button>
      </div>
    </div>
  );
}

function SettingsCard({
  icon,
  title,
  subtitle,
  children,
}: {
  icon: ReactNode;
  title: string;
  subtitle?: string;
  children: ReactNode;
}) {
  return (
    <Card>
      <SectionHeader icon={icon} title={title} {...(subtitle !== undefined ? { subtitle } : {})} />
      {children}
    </Card>
  );
}
