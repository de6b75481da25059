import { useEffect, useState } from 'react';

import { errorMessage, previewGameConfigApply, scanGameConfigs } from '../bridge';
import type { ConfigApplyPreview, ConfigComparison, ConfigGame } from '../bridge';
import { CommunityTab } from '../views/ConfigSync/CommunityTab';
import type { SyncNotice } from '../views/ConfigSync/shared';

declare global {
  interface Window {
    /** A scan to use instead of asking the back end (for a host without one). */
    __QHV_COMPARISON__?: ConfigComparison;
  }
}

interface Pending {
  content: string;
  selectedKeys: string[];
  targetGames: ConfigGame[];
  sourceLabel: string;
  preview: ConfigApplyPreview;
}

/**
 * The community tab on its own, with the few pieces of the config sync screen
 * it talks to: the scan, the busy flag, the notice and the apply preview.
 */
export function CommunityHarness() {
  const [comparison, setComparison] = useState<ConfigComparison | null>(window.__QHV_COMPARISON__ ?? null);
  const [scanError, setScanError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<SyncNotice | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);

  const rescan = () => {
    scanGameConfigs().then(setComparison, (err: unknown) => setScanError(errorMessage(err)));
  };
  useEffect(() => {
    if (window.__QHV_COMPARISON__ === undefined) rescan();
  }, []);
  window.__QHV_RESCAN__ = rescan;

  const openPreview = async (content: string, selectedKeys: string[], targetGames: ConfigGame[], sourceLabel: string) => {
    setBusy(true);
    setNotice(null);
    try {
      const preview = await previewGameConfigApply(content, selectedKeys, targetGames);
      setPending({ content, selectedKeys, targetGames, sourceLabel, preview });
    } catch (err) {
      setNotice({ kind: 'error', text: errorMessage(err) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="community-harness">
      <div data-testid="harness-busy" className="hidden">
        {String(busy)}
      </div>
      {scanError !== null && <div data-testid="scan-error">{scanError}</div>}
      {notice !== null && (
        <div
          role="status"
          data-testid="notice"
          data-kind={notice.kind}
          className={`rounded-lg border px-3 py-2 text-sm ${notice.kind === 'success' ? 'border-emerald-500/30 bg-emerald-500/10' : 'border-red-500/30 bg-red-500/10'}`}
        >
          {notice.text}
        </div>
      )}
      {pending !== null && (
        <pre data-testid="pending" className="max-h-40 overflow-auto text-[10px]">
          {JSON.stringify(pending)}
        </pre>
      )}
      {comparison !== null && (
        <CommunityTab comparison={comparison} busy={busy} setBusy={setBusy} onApply={openPreview} onNotice={setNotice} />
      )}
    </div>
  );
}

declare global {
  interface Window {
    __QHV_RESCAN__?: () => void;
  }
}
