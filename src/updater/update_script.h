// The update helper script and the installer's file name: pure text functions, the same on
// every host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::updater {

// The installer's file name in the download folder, from the URL text: the part after the
// last "/" when it ends in ".exe" or ".msi" (case counts) and is one plain Windows name
// (ASCII letters, digits, ".", "_", "-"; no device name such as CON or COM1 before the
// first dot); else "QHV-CN-Launcher-setup.msi" for a name ending in ".msi" and
// "QHV-CN-Launcher-setup.exe" for everything else.
std::string installer_file_name(std::string_view url);

// Whether the installer runs through msiexec.
bool is_msi_installer(const std::filesystem::path& installer);

// Every double quote doubled, as a VBScript string literal wants it.
std::string vbs_quote(std::string_view text);

// The path's exact UTF-8 text, or a refusal (kind other, the script texts) when the script
// could not hold it safely: "%" (Run expands %VAR%), a double quote, a control character,
// or a name with no exact text form.
Result<std::string> scriptable_path_text(const std::filesystem::path& path);

// The three paths the script names, as checked texts.
struct ScriptPaths {
  std::string installer{};
  std::string relaunch{};
  // msiexec.exe in the system folder, for an ".msi" installer; none for an ".exe".
  std::optional<std::string> msiexec{};
};

// The script's five lines, each ended by CR LF, as UTF-8 text.
std::string update_script_text(const ScriptPaths& paths);

// The file's bytes: FF FE, then the text as UTF-16 little-endian.
std::string utf16le_with_bom(std::string_view utf8);

}  // namespace qhv::updater
