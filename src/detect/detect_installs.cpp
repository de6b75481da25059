/*
 * Finds copies of the game through the uninstall registry, the Start-menu shortcut and a scan of
 * likely folders. The probes return raw records; each is then checked on disk and, where it
 * contains a library folder with channels, replaced by one record per channel. Duplicates are
 * dropped last, because the expansion can reach one folder from several sources. The earliest
 * record of a folder wins, so the order in which the lists are joined decides which source and
 * version are reported. The asynchronous entry runs the same work on the blocking pool.
 */
#include "detect/detect_installs.h"

#include <array>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"
#include "detect/messages.h"
#include "detect/shell_link.h"
#include "detect/win_path.h"

namespace qhv::detect {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibraryFolder = "QHV Library";
constexpr std::string_view kGameExe = "qvgame.exe";
constexpr std::string_view kLauncherFolder = "QHV Launcher";
// On 64-bit Windows the entries of 32-bit installers are kept under WOW6432Node, so both keys are
// read, each through the native view.
constexpr std::array<std::string_view, 2> kUninstallKeys = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
constexpr std::array<std::string_view, 5> kDefaultRoots = {
    "C:\\Program Files\\QHV Library", "C:\\QHV Library", "D:\\QHV Library", "E:\\QHV Library",
    "F:\\QHV Library"};
constexpr std::array<std::string_view, 6> kShortcutComponents = {
    "Microsoft", "Windows", "Start Menu", "Programs", "Quillhaven", "Quillhaven.lnk"};

// A folder text as a path of this host, or none when it is not one that can be looked at
// without guessing: empty, holding a NUL, or relative (it would be read against the
// launcher's working folder).
std::optional<fs::path> host_path(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path path = path_from_utf8(text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// With an error_code, status() reports a failure through its result instead of throwing, so a
// missing or unreadable path reads as no folder. It follows links, so a link to a folder counts as
// one.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}
bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// The entries of a folder in listing order; an unreadable folder has none.
std::vector<fs::path> list_folder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // Advancing with ++ could throw, while increment(ec) reports through ec. An error midway ends
  // the loop and keeps the entries listed so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  return out;
}

// A path that ends in a separator has an empty filename and therefore no name.
std::optional<std::string> final_name(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty()) return std::nullopt;
  const std::u8string utf8 = name.u8string();
  return sanitize_utf8(std::string(utf8.begin(), utf8.end()));
}

// A registry value as text; missing, unreadable and non-text values read as empty.
std::string read_text(const platform::Registry& registry, std::string_view key, std::string_view name) {
  auto value = registry.read_value(platform::RegistryHive::LocalMachine, key, name,
                                   platform::RegistryView::Native);
  if (!value || !*value || !(*value)->is_text()) return {};
  return (*value)->text;
}

}  // namespace

std::string to_forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The test also records the key: asked twice about one path with the same set, it answers true,
// then false.
bool first_seen_path(std::set<std::string>& seen, std::string_view path) {
  return seen.insert(path_dedup_key(path)).second;
}

std::string display_icon_folder(std::string_view display_icon) {
  std::string_view file = display_icon;
  if (file.starts_with('"')) {
    // A quoted file name may hold commas; the icon index follows the closing quote.
    file.remove_prefix(1);
    // Without a closing quote find() gives npos and substr() keeps the whole rest; a missing comma
    // below works the same way. For "C:\A, B\app.exe",0 the file is C:\A, B\app.exe, comma
    // included.
    file = file.substr(0, file.find('"'));
  } else {
    file = file.substr(0, file.find(','));
  }
  auto parent = win_parent(file);
  // A file text without a parent is returned as it stands; the registry probe converts the slashes
  // of either result.
  return parent ? path_to_slash_string(std::string_view(*parent)) : std::string(file);
}

// Splits at both kinds of separator and rejoins with backslashes: D:/Games\QHV Launcher becomes
// D:\Games, the folder in which scan_library_channels then looks for the library folder. A text
// without that last component comes back with its separators untouched.
std::string shortcut_folder_text(std::string_view folder) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folder.find_first_of("\\/", start);
    parts.push_back(folder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // The loop pushes at least one part, even for an empty text, so back() is valid here.
  if (parts.back().size() != kLauncherFolder.size() || !ascii_iequals(parts.back(), kLauncherFolder)) {
    return std::string(folder);
  }
  parts.pop_back();
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out;
}

std::vector<ExistingInstall> probe_uninstall_registry(const platform::Registry& registry) {
  std::vector<ExistingInstall> out;
  for (std::string_view key : kUninstallKeys) {
    auto names = registry.subkeys(platform::RegistryHive::LocalMachine, key, platform::RegistryView::Native);
    // A key that cannot be listed is passed over and the other one is still read.
    if (!names) continue;
    for (const std::string& name : *names) {
      const std::string subkey = fmt::format("{}\\{}", key, name);
      // An entry without a readable DisplayName reads as empty text and is skipped here too.
      if (ascii_lower(read_text(registry, subkey, "DisplayName")).find("quillhaven") == std::string::npos) {
        continue;
      }
      const std::string location = read_text(registry, subkey, "InstallLocation");
      const std::string icon = read_text(registry, subkey, "DisplayIcon");
      const std::string version = read_text(registry, subkey, "DisplayVersion");
      std::string folder;
      // InstallLocation names the folder directly, so it is preferred; the icon's folder stands in
      // only when it is empty. An entry with neither gives no folder to look at and is dropped.
      if (!location.empty()) {
        folder = location;
      } else if (!icon.empty()) {
        folder = display_icon_folder(icon);
      } else {
        continue;
      }
      // The folder has not been looked at yet, so the game flag starts false.
      // scan_library_channels sets it, and fills in the channel only when it expands the record
      // into channel folders.
      out.push_back({InstallSource::Registry, to_forward_slashes(folder), std::nullopt,
                     version.empty() ? std::nullopt : std::optional<std::string>(version), false});
    }
  }
  return out;
}

Result<std::vector<ExistingInstall>> probe_start_menu_shortcut(
    const platform::KnownFolders& folders) {
  auto program_data = folders.get(platform::KnownFolder::ProgramData);
  if (!program_data) return fail(LauncherError::other(std::string(msg::kNoProgramData)));
  // One component at a time: a single text with backslashes would be one name off Windows.
  fs::path shortcut = *program_data;
  for (std::string_view part : kShortcutComponents) shortcut /= part;
  // A missing shortcut is an ordinary empty result, not an error.
  if (!exists_at(shortcut)) return std::vector<ExistingInstall>{};

  auto link = read_shell_link(shortcut);
  if (!link) {
    return fail(LauncherError::other(fmt::format(msg::kShortcutUnreadable, link.error().display())));
  }
  std::string folder;
  // The working folder is preferred and used whole. The relative path names a file, so its parent
  // is taken instead. A link with neither adds no record.
  if (link->working_dir) {
    folder = *link->working_dir;
  } else if (link->relative_path) {
    auto parent = win_parent(*link->relative_path);
    if (!parent) return std::vector<ExistingInstall>{};
    folder = path_to_slash_string(std::string_view(*parent));
  } else {
    return std::vector<ExistingInstall>{};
  }
  return std::vector<ExistingInstall>{{InstallSource::Shortcut,
                                       to_forward_slashes(shortcut_folder_text(folder)),
                                       std::nullopt, std::nullopt, false}};
}

std::vector<ExistingInstall> scan_candidate_library_roots(const std::vector<std::string>& extra_roots) {
  std::vector<fs::path> paths;
  for (std::string_view root : kDefaultRoots) {
    // Off Windows a drive-letter text is not an absolute path, so host_path drops these defaults
    // and just the extra roots are scanned.
    if (auto path = host_path(root)) paths.push_back(*path);
  }
  for (const std::string& root : extra_roots) {
    auto path = host_path(root);
    if (!path) continue;
    // A root may be the folder above the library folder or the folder of channels itself, so both
    // are tried. For D:/Games the candidates are D:/Games/QHV Library, then D:/Games. The root
    // that adoption stores is of the first kind.
    paths.push_back(*path / kLibraryFolder);
    paths.push_back(*path);
  }

  std::vector<ExistingInstall> out;
  for (const fs::path& candidate : paths) {
    if (!is_folder(candidate)) continue;
    for (const fs::path& entry : list_folder(candidate)) {
      // Here an entry of any kind with the game's file name is enough. The flag set below is
      // provisional: scan_library_channels tests again for a regular file and clears it if there
      // is none.
      if (!is_folder(entry) || !exists_at(entry / kGameExe)) continue;
      out.push_back({InstallSource::LibraryScan, path_to_slash_string(entry), final_name(entry),
                     std::nullopt, true});
    }
  }
  return out;
}

std::vector<ExistingInstall> scan_library_channels(std::vector<ExistingInstall> records) {
  std::vector<ExistingInstall> out;
  for (ExistingInstall& record : records) {
    // A folder that is not an absolute path here is listed as found but never looked at.
    auto folder = host_path(record.path);
    // Tested before the expansion, so a folder that holds the game itself stays one record even if
    // a library folder lies inside it. Its channel is left as the probe set it.
    if (folder && is_file(*folder / kGameExe)) {
      record.has_game = true;
      out.push_back(std::move(record));
      continue;
    }
    bool expanded = false;
    if (folder) {
      for (const fs::path& entry : list_folder(*folder / kLibraryFolder)) {
        if (!is_folder(entry) || !is_file(entry / kGameExe)) continue;
        // Source and version are copied, not moved, because one record can expand into several
        // channels and each of them inherits both.
        out.push_back({record.source, path_to_slash_string(entry), final_name(entry), record.version, true});
        expanded = true;
      }
    }
    // Reached with the record still intact, since the expansion only copies from it. Keeping it
    // lets a known folder without the game be listed.
    if (!expanded) {
      record.has_game = false;
      out.push_back(std::move(record));
    }
  }
  return out;
}

ProbeLists run_install_probes(const DetectPlatform& platform, const std::vector<std::string>& extra_roots) {
  ProbeLists lists;
  // A null facility is skipped and its list stays empty. The folder scan needs neither facility
  // and runs in any case.
  if (platform.registry) lists.registry = probe_uninstall_registry(*platform.registry);
  if (platform.known_folders) {
    // Its errors only say why the shortcut adds nothing.
    lists.shortcut = probe_start_menu_shortcut(*platform.known_folders).value_or(std::vector<ExistingInstall>{});
  }
  lists.scan = scan_candidate_library_roots(extra_roots);
  return lists;
}

std::vector<ExistingInstall> detect_existing_installs_now(const DetectPlatform& platform,
                                                          const std::vector<std::string>& extra_roots) {
  ProbeLists lists = run_install_probes(platform, extra_roots);
  // The shortcut is a fallback for an empty registry list. That is judged before any folder is
  // checked, so an uninstall entry whose folder is gone still keeps the shortcut out.
  std::vector<ExistingInstall> combined = !lists.registry.empty() ? std::move(lists.registry)
                                                                  : std::move(lists.shortcut);
  for (ExistingInstall& record : lists.scan) combined.push_back(std::move(record));

  std::vector<ExistingInstall> out;
  std::set<std::string> seen;
  // If the registry names D:/Games and the scan covers it too, D:/Games/QHV Library/main turns up
  // twice. The registry's record comes first and is kept, along with its version.
  for (ExistingInstall& record : scan_library_channels(std::move(combined))) {
    if (first_seen_path(seen, record.path)) out.push_back(std::move(record));
  }
  return out;
}

asio::awaitable<std::vector<ExistingInstall>> detect_existing_installs(
    DetectPlatform platform, async::BlockingExecutor pool, std::vector<std::string> extra_roots) {
  // The closure owns the facilities' shared pointers and the roots, so the work on the pool refers
  // to nothing of the caller's.
  auto run = [platform = std::move(platform), roots = std::move(extra_roots)] {
    return detect_existing_installs_now(platform, roots);
  };
  auto found = co_await async::run_blocking(pool, std::move(run));
  // A probe that failed outright found nothing, like any probe error.
  co_return found ? std::move(*found) : std::vector<ExistingInstall>{};
}

}  // namespace qhv::detect
