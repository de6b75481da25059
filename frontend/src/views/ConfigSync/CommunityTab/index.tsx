import { useState } from 'react';

import type { ConfigComparison, ConfigGame } from '../../../bridge';
import { FilterChip } from '../shared';
import type { SyncNotice } from '../shared';
import { CommunityBrowser } from './CommunityBrowser';
import { MyUploadManager } from './MyUploadManager';

/** Opens the apply preview (the screen's `openPreview`). */
export type ApplyHandler = (
  content: string,
  selectedKeys: string[],
  targetGames: ConfigGame[],
  sourceLabel: string,
) => void | Promise<void>;

export interface CommunityTabProps {
  comparison: ConfigComparison;
  busy: boolean;
  setBusy: (busy: boolean) => void;
  onApply: ApplyHandler;
  /** Sets the screen's notice, or clears it with null. */
  onNotice: (notice: SyncNotice | null) => void;
}

export function CommunityTab({ comparison, busy, setBusy, onApply, onNotice }: CommunityTabProps) {
  const [mode, setMode] = useState<'browse' | 'upload'>('browse');
  const [reloadToken, setReloadToken] = useState(0);
  return (
    <div className="flex flex-col gap-4" data-testid="community-tab">
      <div className="flex gap-2">
        <FilterChip active={mode === 'browse'} onClick={() => setMode('browse')}>
          公开配置
        </FilterChip>
        <FilterChip active={mode === 'upload'} onClick={() => setMode('upload')}>
          管理我的上传
        </FilterChip>
      </div>
      {mode === 'browse' ? (
        <CommunityBrowser comparison={comparison} busy={busy} onApply={onApply} reloadToken={reloadToken} onNotice={onNotice} />
      ) : (
        <MyUploadManager
          comparison={comparison}
          busy={busy}
          setBusy={setBusy}
          onSaved={() => setReloadToken((n) => n + 1)}
          onNotice={onNotice}
        />
      )}
    </div>
  );
}
