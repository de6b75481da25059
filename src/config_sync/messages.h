// Configuration sync's own texts and file names, exactly as the page and the game see them.
#pragma once

#include <string_view>

namespace qhv::config_sync::msg {

// Where an edition keeps its files.
inline constexpr std::string_view kSavedGamesFolder = "Saved Games";
inline constexpr std::string_view kUserProfileVariable = "USERPROFILE";
inline constexpr std::string_view kPublisherFolder = "Morvane";
inline constexpr std::string_view kVornFolder = "Vorn";
inline constexpr std::string_view kQvFolder = "Vorn_fnf";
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
inline constexpr std::string_view kLineError = "第 {} 行：{}";
inline constexpr std::string_view kKeyNotAllowed = "第 {} 行包含不允许的配置项 {}";
inline constexpr std::string_view kNotFinite = "第 {} 行的值不是有限数字";
inline constexpr std::string_view kRepeatedKey = "配置项 {} 重复";
inline constexpr std::string_view kContentEmpty = "配置内容为空";
inline constexpr std::string_view kNothingSelected = "请至少选择一个配置项";
inline constexpr std::string_view kNoSelectedKeyInContent = "所选配置项不在档案内容中";
inline constexpr std::string_view kSomeSelectedKeysMissing = "部分所选配置项不在档案内容中";

// Generation and preview.
inline constexpr std::string_view kNotDetected = "未检测到 {} 配置";
inline constexpr std::string_view kConflictingSource = "配置项 {} 在来源文件中存在冲突值，无法生成档案";
inline constexpr std::string_view kNothingToGenerate = "没有可生成的配置项";
inline constexpr std::string_view kNoTargetGame = "请至少选择一个目标游戏";
inline constexpr std::string_view kUnknownKey = "未知配置项 {}";

}  // namespace qhv::config_sync::msg
