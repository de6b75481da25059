import { useCallback, useMemo, useRef, useState } from 'react';

import {
  autoAdoptExistingInstall,
  confirmDialog,
  detectAccelerators,
  detectExistingQhv,
  errorMessage,
  fetchDashboardConfig,
  launchGame,
  pickPath,
  startOfflineImport,
  startOnlineInstall,
  startRepair,
  startUpdate,
  useGameExited,
} from '../../bridge';
import type {
  AcceleratorEntry,
  DashboardConfig,
  ExistingInstall,
  LaunchOptionSelection,
} from '../../bridge';
import { fetchServers } from '../../community';
import { usePoll } from '../../lib/usePoll';
import { useSettings } from '../../settings/SettingsContext';
import { FirstRunWizard } from './FirstRunWizard';
import { AcceleratorCard, AnnouncementCard, MainCard, RulesCard } from './HomeCards';
import {
  acceleratorQuestion,
  detectedLibraryRoot,
  isInstalledBy,
  mainAction as decideMainAction,
  pickDetectedInstall,
  serverStats as countServers,
} from './logic';
import type { OfflineKind, ServerStats } from './logic';
import { useAccelerators } from './useAccelerators';
import { useFirstRunWizard } from './useFirstRunWizard';
import { useInstallJob } from './useInstallJob';
import { useUpdateCheck } from './useUpdateCheck';
import { useMounted } from '../../lib/useMounted';
import { useLatestEffect } from '../../lib/useLatestEffect';

export { FirstRunWizard } from './FirstRunWizard';

const kServerPollMs = 30_000;

export function HomeView() {
  const { settings, update, reload } = useSettings();
  const gameExited = useGameExited();
  const accelerators = useAccelerators();

  const [detectedInstalls, setDetectedInstalls] = useState<ExistingInstall[] | null>(null);
  const [launchError, setLaunchError] = useState<string | null>(null);
  const [launchedPid, setLaunchedPid] = useState<number | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [dashboard, setDashboard] = useState<DashboardConfig | null>(null);
  const [serverStats, setServerStats] = useState<ServerStats | null>(null);
  const [adoptChecked, setAdoptChecked] = useState(false);
  // Any start or launch call of the view still unanswered.
  const [busy, setBusy] = useState(false);

  const mounted = useMounted();

  // ---- start-up ----------------------------------------------------------
  useLatestEffect((live) => {
    detectExistingQhv().then(
      (list) => live() && setDetectedInstalls(list),
      () => live() && setDetectedInstalls([]),
    );
    autoAdoptExistingInstall()
      .then(async (result) => {
        if (live() && result.adopted) await reload();
      })
      .catch(() => undefined)
      .finally(() => {
        if (live()) setAdoptChecked(true);
      });
    fetchDashboardConfig().then(
      (config) => live() && setDashboard(config),
      (err: unknown) => {
        console.warn('dashboard fetch failed:', err);
        if (live()) setDashboard(null);
      },
    );
    // Once per visit; reload is stable.
  }, [reload]);

  usePoll(async (live) => {
    try {
      const list = await fetchServers();
      if (live() && Array.isArray(list)) setServerStats(countServers(list));
    } catch {
      // The last figures stay.
    }
  }, kServerPollMs);

  const { hasUpdate, localVersion, remoteVersion } = useUpdateCheck(settings, update);

  // ---- derived -----------------------------------------------------------
  const selectedChannel = settings?.selected_channel ?? '';
  const libraryRoot = settings?.library_root ?? '';
  const isInstalled = isInstalledBy(settings, localVersion);
  const detectedInstall = useMemo(
    () => pickDetectedInstall(detectedInstalls, selectedChannel),
    [detectedInstalls, selectedChannel],
  );
  const detectedPath = detectedInstall === null ? null : detectedInstall.path.replace(/\\/g, '/');
  const action = decideMainAction({ settings, isInstalled, hasUpdate, detectedInstall, detectedInstalls });
  const libraryRootGuess = useMemo(() => detectedLibraryRoot(detectedInstalls), [detectedInstalls]);
  const wizardEligible = settings !== null && adoptChecked && detectedInstall === null && !isInstalled;

  // ---- the followed job and the wizard ----------------------------------
  const installJob = useInstallJob();
  const { follow } = installJob;
  const wizard = useFirstRunWizard({
    eligible: wizardEligible,
    channel: selectedChannel,
    detectedRoot: libraryRootGuess,
    job: installJob,
    update,
  });

  // ---- guarded starts ----------------------------------------------------
  const busyCount = useRef(0);
  const guarded = useCallback((work: () => Promise<void>) => {
    if (busyCount.current > 0) return;
    busyCount.current += 1;
    setBusy(true);
    work()
      .catch(() => undefined)
      .finally(() => {
        busyCount.current -= 1;
        if (mounted()) setBusy(busyCount.current > 0);
      });
  }, []);

  const showActionError = (err: unknown) => {
    if (mounted()) setActionError(errorMessage(err));
  };

  const onMainButton = () => {
    if (settings === null) return;
    const mode = action;
    const current = settings;
    guarded(async () => {
      setActionError(null);
      setLaunchError(null);
      setLaunchedPid(null);
      try {
        if (mode === 'install') follow(await startOnlineInstall(current.selected_channel), true);
        else if (mode === 'update') follow(await startUpdate(current.selected_channel), true);
        else if (mode === 'play') {
          let running: AcceleratorEntry[] = [];
          try {
            running = await detectAccelerators();
          } catch {
            running = [];
          }
          if (running.length > 0) {
            const go = await confirmDialog(acceleratorQuestion(running), {
              title: '检测到加速器',
              kind: 'warning',
              okLabel: '仍要启动',
              cancelLabel: '取消',
            });
            if (!go) return;
          }
          const selection = (current.launch_option_selection ?? { items: {} }) as unknown as LaunchOptionSelection;
          const pid = await launchGame(current.selected_channel || 'LIVE', selection, detectedPath);
          if (mounted()) setLaunchedPid(pid);
        }
      } catch (err) {
        if (!mounted()) return;
        if (mode === 'play') setLaunchError(errorMessage(err));
        else setActionError(errorMessage(err));
      }
    });
  };

  const onRepair = () => {
    if (selectedChannel === '' || libraryRoot === '') return;
    const channel = selectedChannel;
    guarded(async () => {
      setActionError(null);
      try {
        follow(await startRepair(channel), true);
      } catch (err) {
        showActionError(err);
      }
    });
  };

  /** The offline import from either card; `fromWizard` picks the wizard's texts. */
  const onImport = (kind: OfflineKind, fromWizard: boolean) => {
    const root = libraryRoot;
    guarded(async () => {
      setActionError(null);
      if (root === '') {
        setActionError(fromWizard ? '请先在第 1 步选择安装目录' : '请先在【设置】中配置安装根目录');
        return;
      }
      let path: string | null;
      try {
        path =
          kind === 'directory'
            ? await pickPath({ directory: true, title: fromWizard ? '选择已解压的离线包目录' : '选择离线包目录' })
            : await pickPath({
                directory: false,
                title: fromWizard ? '选择已下载的离线包 zip' : '选择离线包 zip',
                filters: [{ name: 'Zip', extensions: ['zip'] }],
              });
      } catch (err) {
        if (fromWizard) showActionError(err);
        return;
      }
      if (path === null) return;
      try {
        wizard.followImport(await startOfflineImport(root, { type: kind, path }, false));
      } catch (err) {
        showActionError(err);
      }
    });
  };

  const jobActions = installJob.actions;

  return (
    <div className="mx-auto flex max-w-[960px] flex-col gap-5" data-testid="home-view">
      {wizard.show ? (
        <FirstRunWizard
          step={wizard.step}
          target={wizard.target}
          suggestions={wizard.suggestions}
          detectedRoot={libraryRootGuess}
          dashboard={dashboard}
          actionError={actionError}
          busy={busy}
          job={jobActions}
          onSkip={wizard.skip}
          onTarget={wizard.setTarget}
          onConfirm={wizard.confirm}
          onNext={wizard.next}
          onImport={(kind) => onImport(kind, true)}
        />
      ) : (
        <MainCard
          settings={settings}
          serverStats={serverStats}
          isInstalled={isInstalled}
          hasUpdate={hasUpdate}
          localVersion={localVersion}
          remoteVersion={remoteVersion}
          dashboard={dashboard}
          action={action}
          busy={busy}
          detectedPath={detectedPath}
          launchedPid={launchedPid}
          gameExited={gameExited}
          launchError={launchError}
          actionError={actionError}
          job={jobActions}
          onMain={onMainButton}
          onRepair={onRepair}
          onImport={(kind) => onImport(kind, false)}
        />
      )}
      {accelerators.length > 0 && <AcceleratorCard accelerators={accelerators} />}
      <AnnouncementCard dashboard={dashboard} />
      {dashboard !== null && dashboard.rules.length > 0 && <RulesCard rules={dashboard.rules} />}
    </div>
  );
}
