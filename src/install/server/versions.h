// Game version texts outside a job's file work: the community version of the dashboard,
// the version file build.txt of a game folder, and the update check's answer.
//
// A complete version text carries its channel line as a suffix from its first "-"
// (1.2.3-live); texts without one are completed from a reference version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "async/runtime.h"

namespace qhv::install {

inline constexpr std::string_view kBuildFileName = "build.txt";

// The dashboard's game version as a community version: white space trimmed, one leading
// "v" or "V" dropped, completed from `reference`. None when nothing is left.
std::optional<std::string> community_version(std::string_view version, std::string_view reference);

// The version in a build.txt text ("QHV-v1.2.3", the prefix in any ASCII case), completed
// from `reference`; none when the text is not one such line.
std::optional<std::string> parse_local_version(std::string_view text, std::string_view reference);

// Reads build.txt in a game folder; none for a missing or unreadable file, one that is no
// regular file or larger than 64 KiB, or one that is not UTF-8. Blocking: callers run it on the blocking pool.
std::optional<std::string> read_build_txt(const std::filesystem::path& game_dir);

// The installed version of a game folder from its build.txt, read on the blocking pool and
// completed from `reference`. Never fails: every problem gives none.
asio::awaitable<std::optional<std::string>> read_local_version(async::BlockingExecutor pool,
                                                               std::filesystem::path game_dir,
                                                               std::string reference);

// The reference that lends its suffix when the settings hold no version with one:
// "0-" and the normalised channel in lower case (0-live for LIVE, live and LIVE_GAME).
std::string fallback_version_reference(std::string_view channel);

struct UpdateCheckResult {
  bool has_update = false;
  std::optional<std::string> local_version;
  std::string remote_version;

  bool operator==(const UpdateCheckResult&) const = default;
};

// {"has_update", "local_version" (null when absent), "remote_version"} in this order.
nlohmann::ordered_json update_check_result_to_json(const UpdateCheckResult& result);
void to_json(nlohmann::ordered_json& out, const UpdateCheckResult& result);

}  // namespace qhv::install
