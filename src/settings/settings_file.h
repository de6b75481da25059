// settings.json: read once at start-up, written whole after every change.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "platform/FileSystem.h"
#include "settings/settings.h"

namespace qhv {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSettingsTempName = "settings.json.tmp";
inline constexpr std::string_view kSettingsBackupName = "settings.json.bak";

// The settings in `config_dir`; the defaults when there is no file. Never writes.
Result<LauncherSettings> load_settings_file(const std::filesystem::path& config_dir,
                                            const platform::FileSystem& files = *platform::make_system_file_system());

// What a save does with the settings.json it replaces.
enum class PreviousSettings {
  Replace,
  // Copied to settings.json.bak first: a file that could not be loaded may be a hand edit
  // with a typo or a passing read failure.
  KeepAsBackup,
};

// Writes `settings` to settings.json through settings.json.tmp (flushed to disk, then renamed
// over the old file). Saves into one folder must not overlap: the SettingsStore runs them one
// at a time. Settings that the next start could not load (larger than the settings cap) are
// refused before anything is written. A failed write leaves no settings.json.tmp; a failed
// rename leaves it, and settings.json keeps its previous content.
Status save_settings_file(const std::filesystem::path& config_dir, const LauncherSettings& settings,
                          PreviousSettings previous = PreviousSettings::Replace,
                          const platform::FileSystem& files = *platform::make_system_file_system());

// Whether `settings` written out would load again at the next start; the error says why not.
Status check_settings_loadable(const LauncherSettings& settings);

}  // namespace qhv
