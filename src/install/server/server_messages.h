// The fixed texts of the dashboard, manifest and version requests, exactly as users see them
// (behind the error kind's own prefix).
#pragma once

#include <string_view>

namespace qhv::install::msg {

// The HTTP client's wording for a body that could not be read or decoded; every parse
// failure of a server document shows this text instead of the JSON reader's description.
inline constexpr std::string_view kBodyDecodeError = "error decoding response body";

// A server that does not answer in time; the texts name the production limits, tests shorten
// the limits, not the messages.
inline constexpr std::string_view kNoHead = "GET {}: 服务器无响应 (15s)";
inline constexpr std::string_view kNoAnswer = "GET {}: 服务器无响应 (30s)";

inline constexpr std::string_view kDashboardUrlMissing = "尚未配置数据面板 API 地址";
inline constexpr std::string_view kDashboardRequestFailed = "请求数据面板失败: {}";
inline constexpr std::string_view kDashboardHttpStatus = "数据面板返回 HTTP {}";
inline constexpr std::string_view kDashboardParseFailed = "解析数据面板响应失败: {}";
inline constexpr std::string_view kDashboardCodeError = "数据面板错误 code={} msg={}";
inline constexpr std::string_view kDashboardDataMissing = "数据面板响应缺少 data 字段";

inline constexpr std::string_view kManifestUrlInvalid = "checksums.json URL 无效: {}";
inline constexpr std::string_view kManifestRequestFailed = "获取 checksums.json 失败: {}";
inline constexpr std::string_view kManifestHttpStatus = "checksums.json 返回 HTTP {}";
inline constexpr std::string_view kManifestParseFailed = "解析 checksums.json 失败: {}";
inline constexpr std::string_view kManifestUnsafePath = "checksums.json 含有不安全的路径: {}";
inline constexpr std::string_view kManifestDuplicatePath = "checksums.json 含有重复的路径: {}";

inline constexpr std::string_view kCommunityVersionEmpty = "社区服版本号为空";
inline constexpr std::string_view kCommunityVersionInvalid = "社区服版本号格式无效";

inline constexpr std::string_view kVersionTxtRequestFailed = "获取 version.txt 失败: {}";
inline constexpr std::string_view kVersionTxtHttpStatus = "version.txt 返回 HTTP {}";
inline constexpr std::string_view kVersionTxtReadFailed = "读取 version.txt 失败: {}";

}  // namespace qhv::install::msg
