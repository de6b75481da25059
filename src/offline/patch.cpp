/*
 * Brings an installed channel from one version to another with a single patch package. apply_patch
 * runs strictly in sequence: pick the dashboard's entry, download it, check size and digest,
 * survey the archive, extract it, then hash the selected manifest files. Each stage relies on the
 * one before, and the first error ends the step. "Not applicable" is an ordinary result, kept
 * apart from failure, for cases where no usable patch exists. File sizes, the survey and the
 * extraction run on the request's blocking pool.
 */
#include "offline/patch.h"

#include "core/paths.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/unicode.h"
#include "install/install.h"
#include "offline/classify.h"
#include "offline/patch_download.h"
#include "offline/patch_extract.h"
#include "offline/patch_messages.h"
#include "offline/progress.h"
#include "platform/Files.h"

namespace qhv::offline {

namespace fs = std::filesystem;
using install::PatchOutcome;

namespace {

LauncherError no_library_root() { return LauncherError::settings(std::string(install::msg::kNoLibraryRoot)); }

// Plain ASCII ranges instead of isalnum, whose answer depends on the locale and which is undefined
// for negative char values.
bool is_version_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '+';
}

// The last component of the channel folder, which the package's channel folders map to.
Result<std::string> channel_folder_name(const fs::path& game_dir) {
  // filename() is empty when the path ends in a separator, so "Games/Live/" is refused while
  // "Games/Live" gives "Live". A name that sanitize_utf8 would alter is refused too, since the
  // extraction uses this text to build target paths.
  const std::string name = path_to_utf8(game_dir.filename());
  if (name.empty() || name == "." || name == ".." || sanitize_utf8(name) != name) {
    return fail(LauncherError::invalid_path(std::string(msg::kNoChannelFolderName)));
  }
  return name;
}

// Compares the package's length on disk with the dashboard's. The download's limit only stops a
// body that is too long; this also catches one that is too short. The lambda holds its own copy of
// the path because it runs on the pool.
asio::awaitable<Status> check_size(const install::PatchRequest& r, const install::PatchEntry& patch,
                                   const fs::path& package) {
  auto length = [package]() -> Result<std::uint64_t> {
    std::error_code ec;
    const std::uint64_t n = fs::file_size(package, ec);
    if (ec) return fail(LauncherError::io(ec));
    return n;
  };
  QHV_CO_TRY_ASSIGN(const std::uint64_t n, co_await async::run_blocking(r.blocking, std::move(length)));
  if (n != patch.size) {
    co_return fail(LauncherError::verification(patch.url, std::to_string(patch.size), std::to_string(n)));
  }
  co_return Status{};
}

// Hashes the whole package and compares it with the dashboard's checksum. On a mismatch the error
// carries the address, the expected digest and the computed one.
asio::awaitable<Status> check_digest(const install::PatchRequest& r, const install::PatchEntry& patch,
                                     const fs::path& package) {
  QHV_CO_TRY_ASSIGN(std::string digest, co_await install::sha256_file(r.blocking, package));
  if (!install::digest_matches(digest, patch.checksum)) {
    co_return fail(LauncherError::verification(patch.url, patch.checksum, std::move(digest)));
  }
  co_return Status{};
}

// Every selected manifest file with a checksum, present with that digest.
asio::awaitable<Status> verify_game_files(const install::PatchRequest& r) {
  const std::vector<std::string> languages{"schinese"};
  // The selection depends on the HD texture setting and the fixed language list, so files outside
  // it are neither required nor hashed here.
  const auto taken =
      install::select_manifest_files(r.manifest.files, r.settings.download_hd_textures, languages);
  for (const install::ManifestEntry& file : taken) {
    // Tested before each file, so a cancel takes effect between two files.
    if (r.token.is_cancelled()) co_return fail(LauncherError::cancelled());
    // Without a checksum there is nothing to compare, and such a file is not even tested for
    // existence.
    if (file.checksum.empty()) continue;
    const fs::path path = install::join_game_path(r.game_dir, file.path);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // An absent file and a failed look-up are reported alike: a verification error with "missing"
    // where the actual digest would stand.
    if (ec || !fs::exists(st)) {
      co_return fail(LauncherError::verification(file.path, file.checksum, std::string(msg::kMissing)));
    }
    QHV_CO_TRY_ASSIGN(std::string digest, co_await install::sha256_file(r.blocking, path));
    if (!install::digest_matches(digest, file.checksum)) {
      co_return fail(LauncherError::verification(file.path, file.checksum, std::move(digest)));
    }
  }
  co_return Status{};
}

}  // namespace

// Accepts "1.4.0-rc2+7"; refuses "1/4" because of the slash, and the empty text before looking at
// characters. With no separator allowed, the result stays within one path component.
bool is_safe_version_text(std::string_view version) {
  if (version.empty() || version == "." || version == "..") return false;
  return std::all_of(version.begin(), version.end(), is_version_char);
}

// The answer points into the caller's list and is valid only as long as that list is. Both
// versions must match exactly: an entry from 1.0 to 1.2 does not serve a step from 1.0 to 1.1, and
// no chain of entries is built.
const install::PatchEntry* select_patch(std::span<const install::PatchEntry> patches, std::string_view local,
                                        std::string_view remote) {
  for (const install::PatchEntry& p : patches) {
    if (p.from_version == local && p.to_version == remote && !p.url.empty()) return &p;
  }
  return nullptr;
}

// For 1.0 and 1.1 the file is named patch-1.0-to-1.1.zip. The versions are inserted as they are,
// so callers must have passed them through is_safe_version_text first.
fs::path patch_package_path(const fs::path& library_root, std::string_view local, std::string_view remote) {
  return library_root / msg::kPatchTempDir / fmt::format(msg::kPatchFileName, local, remote);
}

asio::awaitable<Result<PatchOutcome>> apply_patch(install::PatchRequest r) {
  // The request is taken by value, so it lives in the coroutine's frame; these references stay
  // valid across every co_await below.
  const std::string& local = r.local_version;
  const std::string& remote = r.remote_version;
  if (local.empty() || remote.empty() || local == remote) co_return PatchOutcome::not_applicable();
  // Server text never becomes a path it could steer.
  if (!is_safe_version_text(local) || !is_safe_version_text(remote)) co_return PatchOutcome::not_applicable();

  const std::string library_text = r.settings.library_root;
  // Checked before any network traffic, as both folders are needed later for the package and its
  // extraction.
  if (library_text.empty() || r.game_dir.empty()) co_return fail(no_library_root());
  const fs::path library_root = path_from_utf8(library_text);

  // All numbers are zero: this event only carries the status text.
  emit_install_progress(*r.events, r.job_id, 0, 0, 0, std::string(msg::kFetchingPatchMeta));
  install::DashboardFetchOptions limits{.head_timeout = r.head_timeout, .cancel = r.token};
  QHV_CO_TRY_ASSIGN(install::DashboardConfig dashboard,
                    co_await install::fetch_dashboard_config(r.client, r.settings.dashboard_api_url, std::move(limits)));
  const install::PatchEntry* chosen = select_patch(dashboard.patches, local, remote);
  if (chosen == nullptr) co_return PatchOutcome::not_applicable();
  // A copy, so the rest of the step does not depend on the dashboard's list.
  const install::PatchEntry patch = *chosen;

  std::error_code ec;
  fs::create_directories(library_root / msg::kPatchTempDir, ec);
  if (ec) co_return fail(LauncherError::io(ec));
  const fs::path package = patch_package_path(library_root, local, remote);

  // Redirects are restricted exactly when the entry has no checksum, because check_digest is
  // skipped then. The struct is passed by reference and has to outlive the download, which it
  // does, as this frame awaits it.
  PackageDownload download{.events = r.events,
                           .job_id = r.job_id,
                           .client = r.client,
                           .url = patch.url,
                           .file = package,
                           .size = patch.size,
                           .https_redirects_only = patch.checksum.empty(),
                           .token = r.token,
                           .blocking = r.blocking,
                           .head_timeout = r.head_timeout,
                           .tick_period = r.tick_period,
                           .clock = r.clock};
  QHV_CO_TRY(co_await download_patch_package(download));

  // Size 0 and an empty checksum both mean that the dashboard gave none, and that check is
  // skipped. The cheap length comparison comes before hashing the whole file.
  if (patch.size != 0) QHV_CO_TRY(co_await check_size(r, patch, package));
  if (!patch.checksum.empty()) QHV_CO_TRY(co_await check_digest(r, patch, package));

  auto survey = [package] { return detect_offline_shape(package); };
  QHV_CO_TRY_ASSIGN(const ZipShape shape, co_await async::run_blocking(r.blocking, std::move(survey)));
  // An archive with no library entries cannot patch anything: it is deleted, and the outcome is
  // "not applicable" before any extraction starts. A failed delete does not change that answer.
  if (shape.library_entry_count == 0) {
    fs::remove(package, ec);
    co_return PatchOutcome::not_applicable();
  }
  QHV_CO_TRY_ASSIGN(std::string folder_name, channel_folder_name(r.game_dir));

  PatchExtraction extraction{.events = r.events,
                             .job_id = r.job_id,
                             .package = package,
                             .library_root = library_root,
                             .channel_folder_name = std::move(folder_name),
                             .game_dir = r.game_dir,
                             .launcher_entries = patch.checksum.empty() ? LauncherEntries::Leave
                                                                        : LauncherEntries::Write,
                             .token = r.token,
                             .tick_period = r.tick_period,
                             .pool = r.blocking,
                             .after_chunk = {}};
  // The extraction blocks, so it goes to the pool. The closure owns the PatchExtraction, which
  // extract_library_entries only takes by reference.
  auto extract = [extraction = std::move(extraction)] { return extract_library_entries(extraction); };
  QHV_CO_TRY(co_await async::run_blocking(r.blocking, std::move(extract)));

  // Runs after the new files are in place, so a mismatch here fails the step without undoing the
  // extraction. Applied is answered only once this check has passed.
  QHV_CO_TRY(co_await verify_game_files(r));
  co_return PatchOutcome::applied(remote);
}

}  // namespace qhv::offline
