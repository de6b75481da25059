// The install pipeline's own texts, exactly as the page and the log show them.
#pragma once

#include <string_view>

#include "install/server/server_messages.h"  // kNoHead, shared with the small fetches

namespace qhv::install::msg {

// Refusals of the job start commands.
inline constexpr std::string_view kNoLibraryRoot = "尚未配置安装根目录";
// Refused by make_install_plan alone; prepare does not repeat this check.
inline constexpr std::string_view kLibraryRootNotAscii = "安装根目录不能包含中文或非 ASCII 字符";
inline constexpr std::string_view kNoMirrorDomain = "尚未配置镜像源域名";

// Preparation and update decision.
inline constexpr std::string_view kStart = "开始安装频道 {}";
// Texts with {} passed to PipelineRun::log become an fmt::format_string, checked against the
// arguments at compile time, so changing a placeholder means changing the call too.
inline constexpr std::string_view kEndpoint = "频道 {} (元数据 game_url={})";
inline constexpr std::string_view kInstallDir = "安装目录: {}";
inline constexpr std::string_view kFetchingManifest = "拉取游戏 checksums.json …";
// Logged by run() for a cancelled job, except when the patch step reported the cancel.
inline constexpr std::string_view kUserCancelled = "用户取消安装";
inline constexpr std::string_view kEmptyCommunityVersion = "社区服版本号为空";
// The expected community version comes first, the manifest's second.
inline constexpr std::string_view kVersionMismatch =
    "社区版本 {} 与 checksums.json 版本 {} 不一致，请先同步目标清单";
// The file count is the whole manifest's, before scan selects from it.
inline constexpr std::string_view kManifestSummary = "manifest 共 {} 个文件，版本: {}";
inline constexpr std::string_view kUnknownVersion = "未知";
inline constexpr std::string_view kUpToDate = "本地版本与远端一致，无需更新";
// Local version first, remote second.
inline constexpr std::string_view kTryPatch = "尝试应用补丁包: {} → {}";
inline constexpr std::string_view kPatchApplied = "补丁包应用完成 ✓";
inline constexpr std::string_view kNoPatchPath = "未找到匹配的补丁包路径，回退到完整校验";
inline constexpr std::string_view kPatchFailed = "补丁包应用失败: {} — 回退到完整校验";
inline constexpr std::string_view kBackgroundTaskFailed = "background task failed";

// Scan.
inline constexpr std::string_view kScanning = "校验已下载文件中 …";
// Skipped, to download, total, in that order. The total counts the selected files, not the whole
// manifest.
inline constexpr std::string_view kScanSummary = "校验完成: 跳过已下载 {} 个 / 待下载 {} 个 / 总 {} 个";
inline constexpr std::string_view kNothingToDownload = "无文件需要下载，安装完成";

// Download source.
inline constexpr std::string_view kNoDashboard = "未配置数据面板地址，下载将复用镜像源域名";
// Takes the error's display text; the job goes on with the mirror.
inline constexpr std::string_view kDashboardFailed = "拉取数据面板失败 ({})，下载将复用镜像源域名";
inline constexpr std::string_view kNoDownloadDomain = "数据面板未返回 download_domain，下载将复用镜像源域名";
// Despite the label, the value filled in is the source's game_url, not the bare domain.
inline constexpr std::string_view kDownloadSource = "下载源 (download_domain={})";

// Download and verification.
inline constexpr std::string_view kDownloadStart = "开始下载 {} 个文件，共 {} 字节，并发 {}";
inline constexpr std::string_view kDownloadFailed = "下载失败: {}";
inline constexpr std::string_view kVerifying = "校验下载结果 …";
// Logged at most once per run, since verify stops at the first mismatch. A file that cannot be
// hashed fails without this line.
inline constexpr std::string_view kVerifyFailed = "校验失败: {}";
inline constexpr std::string_view kInstallComplete = "安装完成 ✓";

// Low-level texts of one download.
inline constexpr std::string_view kSendFailed = "GET {}: {}";
inline constexpr std::string_view kBadStatus = "{} HTTP {}";
inline constexpr std::string_view kReadBody = "read body: {}";
inline constexpr std::string_view kRetryExhausted = "retry exhausted";
inline constexpr std::string_view kTempDir = "tempdir: {}";
inline constexpr std::string_view kMissingChunk = "missing chunk after download";
inline constexpr std::string_view kHashTask = "hash task: {}";

}  // namespace qhv::install::msg
