#include "settings/settings_file.h"

#include <fmt/format.h>

#include "core/json_read.h"
#include "core/url.h"
#include "platform/FileSystem.h"
#include "platform/Files.h"

namespace qhv {

namespace {

namespace fs = std::filesystem;

// The loader's verdict on a document: the same limits at start-up and before every save.
json::Read<LauncherSettings> read_settings_text(std::string_view text) {
  return parse_launcher_settings(text);
}

// Makes `backup` hold the file now at `settings`, in place of an older backup. (The copy may
// share the file's content: the rename that follows gives settings.json new content.)
Status keep_as_backup(const platform::FileSystem& files, const fs::path& settings, const fs::path& backup) {
  QHV_TRY_ASSIGN(auto older, files.attributes(backup, platform::Links::DoNotFollow));
  if (older) QHV_TRY(files.remove(backup));
  return files.keep_copy(settings, backup);
}

}  // namespace

Result<LauncherSettings> load_settings_file(const fs::path& config_dir, const platform::FileSystem& files) {
  const fs::path path = config_dir / kSettingsFileName;
  auto found = files.attributes(path, platform::Links::Follow);
  if (!found || !*found) return default_launcher_settings();

  // A file beyond the cap is refused before it is read into memory, with its size.
  std::error_code ec;
  if (auto size = fs::file_size(path, ec); !ec && size > json::kSettingsMaxBytes) {
    return fail(LauncherError::settings(fmt::format(
        "解析 settings.json 失败: {}", json::too_large(size, json::kSettingsMaxBytes).message)));
  }
  auto bytes = files.read_all(path, json::kSettingsMaxBytes);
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
                          PreviousSettings previous, const platform::FileSystem& files) {
  QHV_TRY(files.create_folders(config_dir));

  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));

  const fs::path final_path = config_dir / kSettingsFileName;
  const fs::path temp_path = config_dir / kSettingsTempName;
  QHV_TRY(platform::write_file_durably(temp_path, text));

  if (previous == PreviousSettings::KeepAsBackup) {
    auto found = files.attributes(final_path, platform::Links::Follow);
    if (found && *found && (*found)->type == platform::EntryType::File) {
      if (Status kept = keep_as_backup(files, final_path, config_dir / kSettingsBackupName); !kept) {
        (void)files.remove(temp_path);
        return kept;
      }
    }
  }

  return files.replace(temp_path, final_path);
}

Status check_settings_loadable(const LauncherSettings& settings) {
  QHV_TRY_ASSIGN(std::string text, write_launcher_settings(settings, JsonLayout::Pretty));
  if (auto loads = read_settings_text(text); !loads) return fail(LauncherError::json(loads.error().message));
  return {};
}

}  // namespace qhv
