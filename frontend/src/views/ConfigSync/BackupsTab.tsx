import {
  createGameConfigBackup,
  deleteGameConfigBackup,
  restoreGameConfigBackup,
  restoreLatestGameConfigBackup,
} from '../../bridge';
import type { ConfigBackupRecord, ConfigComparison, GameConfigSnapshot } from '../../bridge';
import { Button, Card, SectionHeader } from '../../components';
import { formatFileSize, operationSourceLabel } from './logic';
import { EmptyNote, formatDateTime, gameLabels } from './shared';

export interface BackupsTabProps {
  comparison: ConfigComparison;
  backups: ConfigBackupRecord[];
  busy: boolean;
  setBusy: (busy: boolean) => void;
  /** Reloads the list and rescans, then shows the success text; rejects when either fails. */
  onChanged: (text: string) => Promise<void>;
  onError: (err: unknown) => void;
}

export function BackupsTab({ comparison, backups, busy, setBusy, onChanged, onError }: BackupsTabProps) {
  const run = async (action: () => Promise<unknown>, successText: string) => {
    setBusy(true);
    try {
      await action();
      await onChanged(successText);
    } catch (err) {
      onError(err);
    } finally {
      setBusy(false);
    }
  };
  // The page's own blocking yes/no box; a no sends nothing.
  const runConfirmed = (question: string, action: () => Promise<unknown>, successText: string) => {
    if (window.confirm(question)) void run(action, successText);
  };

  const gameCard = (snapshot: GameConfigSnapshot) => {
    const { game, detected } = snapshot;
    const label = gameLabels[game];
    const hasBackup = backups.some((b) => b.game === game);
    return (
      <Card>
        <div data-testid="backup-game-card" data-game={game}>
          <SectionHeader
            title={`${label} 备份`}
            subtitle={detected ? '完整保存 settings.cfg 与 profile.cfg' : '未检测到有效配置文件'}
          />
          <div className="flex gap-2">
            <Button
              disabled={busy || !detected}
              onClick={() => void run(() => createGameConfigBackup(game, '手动备份'), `${label} 手动备份已创建`)}
            >
              立即备份
            </Button>
            <Button
              variant="secondary"
              disabled={busy || !hasBackup}
              onClick={() =>
                runConfirmed(
                  `恢复 ${label} 的最近备份？当前配置会先自动备份。`,
                  () => restoreLatestGameConfigBackup(game),
                  `${label} 已恢复最近备份`,
                )
              }
            >
              恢复上次
            </Button>
          </div>
        </div>
      </Card>
    );
  };

  return (
    <div className="flex flex-col gap-5" data-testid="backups-tab">
      <div className="grid grid-cols-2 gap-4">
        {gameCard(comparison.vorn)}
        {gameCard(comparison.qv)}
      </div>
      <Card padding={false}>
        <div className="border-b border-white/5 px-5 py-4">
          <div className="font-medium">备份历史</div>
          <div className="text-xs text-(--text-tertiary)">无限保留；恢复前会再次备份当前文件。</div>
        </div>
        {backups.length === 0 ? (
          <EmptyNote text="还没有本地备份" />
        ) : (
          <ul className="max-h-[520px] divide-y divide-white/5 overflow-y-auto">
            {backups.map((record) => (
              <li key={record.id} className="flex items-center gap-3 px-5 py-3" data-testid="backup-row" data-id={record.id}>
                <span className="w-10 shrink-0 text-xs font-semibold">{gameLabels[record.game]}</span>
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm" data-testid="backup-label">
                    {record.label}
                  </div>
                  <div className="text-[10px] text-(--text-tertiary)" data-testid="backup-meta">
                    {`${formatDateTime(record.created_at_ms)} · ${record.files.length} 个文件 · ${formatFileSize(
                      record.total_size,
                    )} · ${operationSourceLabel(record.operation_source)}`}
                  </div>
                </div>
                <Button
                  variant="secondary"
                  disabled={busy}
                  onClick={() =>
                    runConfirmed(
                      '恢复这个备份？当前配置会先自动备份。',
                      () => restoreGameConfigBackup(record.id),
                      `${gameLabels[record.game]} 备份已恢复`,
                    )
                  }
                >
                  恢复
                </Button>
                <button
                  type="button"
                  disabled={busy}
                  className="text-xs text-red-400 hover:text-red-300 disabled:opacity-40"
                  onClick={() => runConfirmed('永久删除这个本地备份？', () => deleteGameConfigBackup(record.id), '备份已删除')}
                >
                  删除
                </button>
              </li>
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
