// Whether an offline package has a shape the import can use, and what to tell the player
// when it has not. Read only; nothing here writes, creates or deletes anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "zip/zip.h"

namespace qhv::offline {

// The channel folder of an extracted package.
struct OfflineLayout {
  std::filesystem::path channel_dir;  // the folder that directly holds qvgame.exe
  std::string channel;                // that folder's own name, unchanged

  bool operator==(const OfflineLayout&) const = default;
};

// What the central directory of an archive says about it.
struct ZipShape {
  std::uint64_t total_uncompressed_bytes = 0;  // 0 when it cannot be known
  std::uint64_t library_entry_count = 0;       // non-folder entries below the library folders

  bool operator==(const ZipShape&) const = default;
};

// Accepts a file that may be a single-volume zip archive: big enough, a zip signature (7z,
// RAR, executables and others refused by name), and no split-volume sibling beside it.
Status classify_offline_archive(const std::filesystem::path& path);

// Maps a folder the player chose onto the one channel folder to import: the folder itself
// when it holds qvgame.exe, else the one channel below it or below its "QHV Library".
Result<OfflineLayout> detect_offline_layout(const std::filesystem::path& folder);

// The name of the one channel folder (holding qvgame.exe) below a library folder.
Result<std::string> find_single_channel_dir(const std::filesystem::path& library_folder);

// What to tell the player about an archive the central-directory reader refused: a missing
// end record gets the long explanation with the file size, everything else kind other.
LauncherError zip_open_error_to_launcher_error(const zip::ZipError& error, std::uint64_t file_size);

// Classifies the archive, reads its central directory and counts its library entries.
Result<ZipShape> detect_offline_shape(const std::filesystem::path& path);

}  // namespace qhv::offline
