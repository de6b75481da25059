// The patch step's own texts, exactly as the page shows them.
#pragma once

#include <string_view>

namespace qhv::offline::msg {

// Status lines of the step, shown as the progress's current file.
inline constexpr std::string_view kFetchingPatchMeta = "拉取补丁元数据 …";
inline constexpr std::string_view kDownloadingPatch = "下载补丁包中 …";
inline constexpr std::string_view kVerifyingPatch = "校验补丁包结果 …";

inline constexpr std::string_view kPatchTempDir = ".cn-launcher-tmp";
inline constexpr std::string_view kPatchFileName = "patch-{}-to-{}.zip";

inline constexpr std::string_view kNoChannelFolderName = "无法识别游戏频道目录";
inline constexpr std::string_view kZipEntry = "zip 条目: {}";
inline constexpr std::string_view kMissing = "missing";

}  // namespace qhv::offline::msg
