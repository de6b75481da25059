// Configuration sync's own texts and file names, exactly as the page and the game see them.
#pragma once

#include <string_view>

namespace qhv::config_sync::msg {

// Where an edition keeps its files.
inline constexpr std::string_view kSavedGamesFolder = "Saved Games";
// This is the name of an environment variable, not a folder; its value has to be looked up through
// the platform before it can be part of a path.
inline constexpr std::string_view kUserProfileVariable = "USERPROFILE";
inline constexpr std::string_view kPublisherFolder = "Morvane";
inline constexpr std::string_view kVornFolder = "Vorn";
inline constexpr std::string_view kQvFolder = "Vorn_fnf";
// The name carries its subfolder with a forward slash, which std::filesystem accepts as a
// separator on Windows as well as on Linux.
inline constexpr std::string_view kSettingsFile = "local/settings.cfg";
inline constexpr std::string_view kProfileFile = "profile/profile.cfg";
inline constexpr std::string_view kNoSavedGames = "无法定位 Windows Saved Games 目录";

// Why one configuration line is not a setting.
inline constexpr std::string_view kCommentLine = "不允许注释行";
inline constexpr std::string_view kMissingValue = "缺少配置值";
inline constexpr std::string_view kBadKey = "配置项名称无效";
inline constexpr std::string_view kUnquotedValue = "配置值必须使用双引号";
inline constexpr std::string_view kUnclosedValue = "配置值缺少结束引号";
inline constexpr std::string_view kExtraContent = "配置行包含额外内容";
inline constexpr std::string_view kExtraCommand = "配置行包含额外命令";

// Scan.
inline constexpr std::string_view kNotUtf8 = "配置文件不是有效 UTF-8：{}";

// Profile text.
inline constexpr std::string_view kContentTooLarge = "配置内容超过 16 KiB";
// line_error fills in the line number, counted from one, and then the parser's reason, so a third
// line without a value could read 第 3 行：缺少配置值. The reason itself therefore carries no line number.
inline constexpr std::string_view kLineError = "第 {} 行：{}";
// The placeholders are filled in order, line number before key; a rewording that puts the key
// first would print the two swapped unless it numbers them.
inline constexpr std::string_view kKeyNotAllowed = "第 {} 行包含不允许的配置项 {}";
inline constexpr std::string_view kNotFinite = "第 {} 行的值不是有限数字";
// Names the key but no line. parse_profile_content answers it at the second occurrence, even when
// both lines give the same value.
inline constexpr std::string_view kRepeatedKey = "配置项 {} 重复";
// Answered when no line was refused and none held a setting. This is decided before the selection
// is looked at, so a text without settings gets this answer even if nothing was selected either.
inline constexpr std::string_view kContentEmpty = "配置内容为空";
inline constexpr std::string_view kNothingSelected = "请至少选择一个配置项";
// Answered when the text sets none of the selected keys; a partial match gets
// kSomeSelectedKeysMissing. With two keys selected, a text that sets neither ends here and a text
// that sets one ends there.
inline constexpr std::string_view kNoSelectedKeyInContent = "所选配置项不在档案内容中";
inline constexpr std::string_view kSomeSelectedKeysMissing = "部分所选配置项不在档案内容中";

// Generation and preview.
inline constexpr std::string_view kNotDetected = "未检测到 {} 配置";
// Concerns selected keys alone: a conflict in a key that was not asked for does not stop the
// generation.
inline constexpr std::string_view kConflictingSource = "配置项 {} 在来源文件中存在冲突值，无法生成档案";
// Also the answer to an empty selection, because generation has no separate check for one as the
// profile parser does.
inline constexpr std::string_view kNothingToGenerate = "没有可生成的配置项";
inline constexpr std::string_view kNoTargetGame = "请至少选择一个目标游戏";
// In the preview the key has already passed the parser's catalogue check, so there this text means
// that the scan of the edition listed no entry for it.
inline constexpr std::string_view kUnknownKey = "未知配置项 {}";

// The transactional writer.
inline constexpr std::string_view kTempSuffix = ".{}.{}.{}.tmp";
inline constexpr std::string_view kRollbackSuffix = ".{}.{}.{}.rollback";
inline constexpr std::string_view kFallbackFileName = "config.cfg";
inline constexpr std::string_view kTargetReadOnly = "文件为只读，无法写入：{}";
inline constexpr std::string_view kTempMismatch = "临时配置文件校验失败";
inline constexpr std::string_view kWrittenMismatch = "写入后校验失败：{}";
inline constexpr std::string_view kRemovedStillThere = "删除后校验失败：{}";
inline constexpr std::string_view kUndoFailed = "配置文件还原失败，原文件保留在：{}";
// The record of a write in flight, in the launcher's configuration folder.
inline constexpr std::string_view kJournalFile = "config-transaction.journal";
// Shares the journal's folder so that it can be renamed over the journal in one step. Recovery
// looks for leftovers under these two names, so changing either would leave the files of an
// interrupted write unfound.
inline constexpr std::string_view kJournalTempFile = "config-transaction.journal.tmp";

// Apply.
inline constexpr std::string_view kGameProcess = "qvgame.exe";
// Spells the process name out instead of taking it as an argument, so it has to change together
// with kGameProcess.
inline constexpr std::string_view kGameRunning = "检测到 qvgame.exe 正在运行，请退出游戏后再修改配置";
inline constexpr std::string_view kPreviewChanged = "配置内容或目标已变化，请重新预览";
inline constexpr std::string_view kPreviewMissingTarget = "预览中缺少目标游戏";
inline constexpr std::string_view kFilesChanged = "{} 配置文件已变化，请重新预览";
inline constexpr std::string_view kNotWritable = "配置文件为只读，无法修改：{}";
inline constexpr std::string_view kReadOnlyOnApply = "配置文件为只读，无法应用：{}";
inline constexpr std::string_view kApplyBackupLabel = "应用前自动备份：{}";
inline constexpr std::string_view kApplySource = "apply:{}";

// Backups.
inline constexpr std::string_view kSyncFolder = "game-config-sync";
inline constexpr std::string_view kBackupsFolder = "backups";
inline constexpr std::string_view kBackupFolderName = "{}-{}";
inline constexpr std::string_view kFilesFolder = "files";
inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kManifestTempFile = "manifest.json.tmp";
inline constexpr std::string_view kClockBeforeEpoch = "系统时间早于 UNIX epoch";
inline constexpr std::string_view kNothingToBackUp = "{} 没有可备份的配置文件";
inline constexpr std::string_view kManualLabel = "手动备份";
inline constexpr std::string_view kManualSource = "manual";
inline constexpr std::string_view kBadBackupId = "备份 ID 无效";
inline constexpr std::string_view kBackupGameMismatch = "备份目标游戏不匹配";
inline constexpr std::string_view kNoSuchBackup = "备份不存在";
inline constexpr std::string_view kBackupOutsideStore = "备份目录越界";
// The actual size goes in first and the limit second, both in bytes.
inline constexpr std::string_view kManifestTooLarge = "备份记录过大（{} 字节，上限 {} 字节），未创建备份";

// Restore.
inline constexpr std::string_view kNoBackupToRestore = "没有可恢复的备份";
inline constexpr std::string_view kRestoreBackupLabel = "恢复前自动备份：{}";
inline constexpr std::string_view kRestoreSource = "restore:{}";
inline constexpr std::string_view kBadBackupPath = "备份文件路径无效";
inline constexpr std::string_view kFileNotRestorable = "备份包含不允许恢复的文件";
inline constexpr std::string_view kRepeatedBackupFile = "备份包含重复文件";
inline constexpr std::string_view kBackupDigestMismatch = "备份文件校验失败：{}";

}  // namespace qhv::config_sync::msg
