/*
 * Brings version texts from the dashboard and from build.txt into one comparable form and turns
 * the check's answer into JSON. Both paths trim the text, drop its prefix and end in
 * complete_version, which adds the reference's suffix where none is present. For an installed game
 * the file is read on the pool and parsed after the coroutine resumes. Unusable input gives an
 * empty optional instead of an error.
 */
#include "install/server/versions.h"

#include <utility>

#include "core/json_record.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "install/server/server_text.h"
#include "platform/Files.h"

namespace qhv::install {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Lower case here, matched without regard to ASCII case. It includes the "v", so what follows in
// QHV-v1.2.3 is 1.2.3.
constexpr std::string_view kBuildPrefix = "qhv-v";
// build.txt is one short line; anything near this is no version file.
constexpr std::size_t kBuildFileMaxBytes = 64 * 1024;

json::Read<std::optional<std::string>> read_optional_text(const json::Value& v) {
  return json::read_optional(v, json::read_string);
}

nlohmann::ordered_json write_optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

const json::Field<UpdateCheckResult> kUpdateCheckFields[] = {
    json::field("has_update", &UpdateCheckResult::has_update, json::read_bool),
    json::field("local_version", &UpdateCheckResult::local_version, read_optional_text,
                write_optional_text),
    json::field("remote_version", &UpdateCheckResult::remote_version, json::read_string),
};

}  // namespace

std::optional<std::string> community_version(std::string_view version,
                                             std::string_view reference) {
  std::string_view text = trim_white_space(version);
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  // Trims again for texts such as "v 1.2.3", where the blank only becomes leading once the "v" is
  // gone.
  text = trim_white_space(text);
  if (text.empty()) return std::nullopt;
  return complete_version(text, reference);
}

std::optional<std::string> parse_local_version(std::string_view text, std::string_view reference) {
  text = trim_white_space(text);
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  // The prefix is mandatory, unlike the optional "v" of community_version: a bare 1.2.3 gives
  // none.
  if (text.size() < kBuildPrefix.size() ||
      !ascii_iequals(text.substr(0, kBuildPrefix.size()), kBuildPrefix)) {
    return std::nullopt;
  }
  std::string_view rest = trim_white_space(text.substr(kBuildPrefix.size()));
  // Inner white space covers line breaks too, so a second line of text after the version rejects
  // the whole file.
  if (rest.empty() || contains_white_space(rest)) return std::nullopt;
  return complete_version(rest, reference);
}

std::optional<std::string> read_build_txt(const std::filesystem::path& game_dir) {
  auto text = platform::read_regular_file(game_dir / kBuildFileName, kBuildFileMaxBytes);
  if (!text) return std::nullopt;
  // Sanitizing changes the text only if it held invalid UTF-8. Such a file is refused rather than
  // used in repaired form.
  if (sanitize_utf8(*text) != *text) return std::nullopt;
  return std::move(*text);
}

asio::awaitable<std::optional<std::string>> read_local_version(async::BlockingExecutor pool,
                                                               std::filesystem::path game_dir,
                                                               std::string reference) {
  // A failure of the read, or of its task, counts as no version. The task holds only a
  // pointer into this frame: g++ 12 may destroy the function object of a co_await operand
  // twice, which must then be harmless.
  auto read = [dir = &game_dir] { return read_build_txt(*dir); };
  Result<std::optional<std::string>> text = co_await async::run_blocking(pool, std::move(read));
  // Two layers: the outer result fails when the task did, the inner optional is empty when
  // read_build_txt found no usable file.
  if (!text || !*text) co_return std::nullopt;
  co_return parse_local_version(**text, reference);
}

std::string fallback_version_reference(std::string_view channel) {
  // The "0" never reaches a result, since complete_version copies only from the dash on: 1.2.3
  // with 0-live gives 1.2.3-live.
  return "0-" + ascii_lower(normalize_channel(channel));
}

nlohmann::ordered_json update_check_result_to_json(const UpdateCheckResult& result) {
  return json::write_struct(result,
                            std::span<const json::Field<UpdateCheckResult>>(kUpdateCheckFields));
}

}  // namespace qhv::install

namespace qhv::install {

// Found by nlohmann through argument-dependent lookup, so it has to stay in the namespace of
// UpdateCheckResult.
void to_json(nlohmann::ordered_json& out, const UpdateCheckResult& result) {
  out = update_check_result_to_json(result);
}

}  // namespace qhv::install
