#include "settings/settings_file.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/url.h"
#include "platform/Files.h"

namespace qhv {

namespace {

namespace fs = std::filesystem;

// Saves are serialised process-wide; the set remembers folders whose settings.json failed
// to load, whose content the first save must keep aside.
std::mutex g_save_mutex;
std::set<fs::path> g_unreadable_dirs;

void remember_unreadable(const fs::path& dir) {
  std::lock_guard lock(g_save_mutex);
  g_unreadable_dirs.insert(dir.lexically_normal());
}

// The loader's verdict on a document: the same limits at start-up and before every save.
json::Read<LauncherSettings> read_settings_text(std::string_view text) {
  return parse_launcher_settings(text);
}

}  // namespace

Result<LauncherSettings> load_settings_file(const fs::path& config_dir) {
  const fs::path path = config_dir / kSettingsFileName;
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return default_launcher_settings();

  // A file beyond the cap is refused before it is read into memory.
  if (auto size = fs::file_size(path, ec); !ec && size > json::kSettingsMaxBytes) {
    remember_unreadable(config_dir);
    return fail(LauncherError::settings(fmt::format(
        "解析 settings.json 失败: {}", json::too_large(size, json::kSettingsMaxBytes).message)));
  }
  auto bytes = platform::read_regular_file(path, json::kSettingsMaxBytes);
  if (!bytes) {
    remember_unreadable(config_dir);
    return fail(bytes.error());
  }
  json::Read<LauncherSettings> settings = read_settings_text(*bytes);
  if (!settings) {
    remember_unreadable(config_dir);
    return fail(LauncherError::settings(
        fmt::format("解析 settings.json 失败: {}", settings.error().message)));
  }

  if (settings->schema_version == 0) settings->schema_version = 1;
  const std::string& domain = settings->mirror_domain;
  if (domain.starts_with("http://") || domain.starts_with("https://")) {
    if (auto host = special_url_host(domain)) settings->mirror_domain = *host;
  }
  return std::move(*settings);
}

Status save_settings_file(const fs::path& config_dir, const LauncherSettings& settings) {
  std::lock_guard lock(g_save_mutex);

  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return fail(LauncherError::io(ec));

  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));

  const fs::path final_path = config_dir / kSettingsFileName;
  const fs::path temp_path = config_dir / kSettingsTempName;
  QHV_TRY(platform::write_file_durably(temp_path, text));

  // A file this run could not read may be a hand edit with a typo or a passing read
  // failure: keep it beside the new one instead of destroying it.
  const fs::path key = config_dir.lexically_normal();
  if (g_unreadable_dirs.contains(key)) {
    if (fs::is_regular_file(final_path, ec)) {
      fs::copy_file(final_path, config_dir / kSettingsBackupName,
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        fs::remove(temp_path, ec);
        return fail(LauncherError::io(ec));
      }
    }
  }

  QHV_TRY(platform::replace_file(temp_path, final_path));
  g_unreadable_dirs.erase(key);
  return {};
}

Status check_settings_loadable(const LauncherSettings& settings) {
  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));
  return {};
}

}  // namespace qhv
