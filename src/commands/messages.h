// The fixed texts of the command interface and of the folder, link and version commands.
#pragma once

#include <string_view>

namespace qhv::commands::messages {

inline constexpr std::string_view kCommandNotFound = "Command {} not found";

inline constexpr std::string_view kLogFolderUnresolved = "无法解析日志目录: {}";
inline constexpr std::string_view kLogFolderOpenFailed = "打开日志目录失败: {}";
inline constexpr std::string_view kConfigFolderUnresolved = "无法解析配置目录: {}";
inline constexpr std::string_view kConfigFolderOpenFailed = "打开配置目录失败: {}";
inline constexpr std::string_view kOnlyHttpLinks = "仅允许打开 http/https 链接";
inline constexpr std::string_view kLinkOpenFailed = "打开链接失败: {}";

}  // namespace qhv::commands::messages
