#include "settings/settings_file.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/url.h"
#include "platform/Files.h"

namespace qhv {

namespace {

namespace fs = std::filesystem;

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
    return fail(LauncherError::settings(fmt::format(
        "解析 settings.json 失败: {}", json::too_large(size, json::kSettingsMaxBytes).message)));
  }
  auto bytes = platform::read_regular_file(path, json::kSettingsMaxBytes);
  if (!bytes) return fail(bytes.error());
  json::Read<LauncherSettings> settings = read_settings_text(*bytes);
  if (!settings) {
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

Status save_settings_file(const fs::path& config_dir, const LauncherSettings& settings,
                          PreviousSettings previous) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return fail(LauncherError::io(ec));

  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));

  const fs::path final_path = config_dir / kSettingsFileName;
  const fs::path temp_path = config_dir / kSettingsTempName;
  QHV_TRY(platform::write_file_durably(temp_path, text));

  if (previous == PreviousSettings::KeepAsBackup) {
    if (fs::is_regular_file(final_path, ec)) {
      fs::copy_file(final_path, config_dir / kSettingsBackupName,
                    fs::copy_options::overwrite_existing, ec);
      if (ec) {
        fs::remove(temp_path, ec);
        return fail(LauncherError::io(ec));
      }
    }
  }

  return platform::replace_file(temp_path, final_path);
}

Status check_settings_loadable(const LauncherSettings& settings) {
  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));
  return {};
}

}  // namespace qhv
