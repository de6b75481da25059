/*
 * Feeds detection results into the launcher's settings. Both commands read the folders to scan
 * from the settings, await the detection and persist what they changed. One just remembers the
 * path of the first find. The other takes the first find that holds the game, splits its path into
 * library root and channel, and marks that channel installed. Because the scan runs between
 * reading the settings and changing them, the adoption tests its conditions again inside the
 * update.
 */
#include "detect/adopt.h"

#include <algorithm>

#include "core/log.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "detect/messages.h"
#include "detect/win_path.h"

namespace qhv::detect {

namespace {

constexpr std::string_view kLibraryFolder = "QHV Library";

bool any_channel_installed(const LauncherSettings& s) {
  return std::any_of(s.channels.begin(), s.channels.end(),
                     [](const auto& entry) { return entry.second.installed; });
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const AdoptResult& result) {
  out = nlohmann::ordered_json::object();
  out["adopted"] = result.adopted;
  out["channel_dir"] = text_or_null(result.channel_dir);
  out["library_root"] = text_or_null(result.library_root);
}

std::optional<LibrarySplit> split_at_library_folder(std::string_view path) {
  const std::vector<std::string> parts = win_path_components(path);
  auto is_library = [](const std::string& part) {
    return part.size() == kLibraryFolder.size() && ascii_iequals(part, kLibraryFolder);
  };
  const auto found = std::find_if(parts.rbegin(), parts.rend(), is_library);
  if (found == parts.rend()) return std::nullopt;
  // Turns the reverse iterator into a forward index. With four parts and the match in the third,
  // rend() - found is 3 and index is 2, so parts 0 and 1 form the root and part 3 is the channel.
  const auto index = static_cast<std::size_t>(parts.rend() - found) - 1;
  if (index + 1 >= parts.size()) return std::nullopt;
  std::string root;
  for (std::size_t i = 0; i < index; ++i) root = win_join(root, parts[i]);
  if (root.empty()) return std::nullopt;
  return LibrarySplit{std::move(root), parts[index + 1]};
}

std::optional<ExistingInstall> first_install_with_game(std::vector<ExistingInstall> installs) {
  for (ExistingInstall& install : installs) {
    // The list is a by-value parameter, so a record can be moved out of it without disturbing the
    // caller's copy.
    if (install.has_game) return std::move(install);
  }
  return std::nullopt;
}

asio::awaitable<std::vector<ExistingInstall>> detect_existing_qhv(std::shared_ptr<SettingsStore> settings,
                                                                  DetectEnv env) {
  std::vector<std::string> roots = settings->read([](const LauncherSettings& s) {
    std::vector<std::string> out;
    if (!s.library_root.empty()) out.push_back(s.library_root);
    if (s.last_known_official_install_path) out.push_back(*s.last_known_official_install_path);
    return out;
  });
  auto detect = detect_existing_installs(env.platform, env.pool, std::move(roots));
  std::vector<ExistingInstall> found = co_await std::move(detect);
  if (!found.empty()) {
    // The first record need not hold the game, as detection also lists folders without it. When
    // nothing is found the path remembered earlier stays.
    settings->update([&](LauncherSettings& s) { s.last_known_official_install_path = found.front().path; });
    // A failed write is not reported: the next successful save writes the change.
    (void)co_await settings->persist(env.pool);
  }
  co_return found;
}

asio::awaitable<AdoptResult> auto_adopt_existing_install(std::shared_ptr<SettingsStore> settings,
                                                         DetectEnv env) {
  const AdoptResult not_adopted;
  // Tested before the scan so that a launcher with a channel does no disk or registry work.
  if (settings->read(any_channel_installed)) co_return not_adopted;
  std::vector<std::string> roots = settings->read([](const LauncherSettings& s) {
    std::vector<std::string> out;
    if (!s.library_root.empty()) out.push_back(s.library_root);
    return out;
  });
  auto detect = detect_existing_installs(env.platform, env.pool, std::move(roots));
  std::optional<ExistingInstall> install = first_install_with_game(co_await std::move(detect));
  if (!install) co_return not_adopted;
  std::optional<LibrarySplit> split = split_at_library_folder(install->path);
  if (!split) {
    log::debug(msg::kLogTarget, msg::kCannotDeriveRoot, install->path);
    co_return not_adopted;
  }

  const std::string library_root = path_to_slash_string(std::string_view(split->root));
  bool adopted = false;
  settings->update([&](LauncherSettings& s) {
    // Detection took a while: an install may have ended, or a job started, since the check
    // above. Either one owns the library now.
    if (any_channel_installed(s) || (env.jobs_running && env.jobs_running())) return;
    s.library_root = library_root;
    // An empty selection, or one naming the same channel after normalizing, takes the folder's own
    // spelling and so equals the key set in channels below. A selection of another channel is
    // kept.
    if (s.selected_channel.empty() || normalize_channel(s.selected_channel) == normalize_channel(split->channel)) {
      s.selected_channel = split->channel;
    }
    s.channels[split->channel].installed = true;
    adopted = true;
  });
  // Tells an update that returned early from one that adopted. Past this point the answer is an
  // adoption even if the write to disk fails.
  if (!adopted) co_return not_adopted;
  (void)co_await settings->persist(env.pool);
  const std::string channel_dir = path_to_slash_string(std::string_view(install->path));
  log::info(msg::kLogTarget, msg::kAutoAdopted, split->channel, channel_dir);
  co_return AdoptResult{true, channel_dir, library_root};
}

}  // namespace qhv::detect
