// Whole-file and folder operations for code that must never leave a file half-written: the
// game's configuration files and the backup store. Replaceable in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct EntryAttributes {
  EntryType type = EntryType::File;
  // Windows: FILE_ATTRIBUTE_READONLY. Linux stand-in: the owner's write bit is clear.
  bool read_only = false;
  bool operator==(const EntryAttributes&) const = default;
};

enum class Links : std::uint8_t { Follow, DoNotFollow };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Nothing when the path does not exist (not found, or a parent is no folder); every other
  // failure is an error.
  virtual Result<std::optional<EntryAttributes>> attributes(const std::filesystem::path& path,
                                                            Links links) const = 0;
  // A regular file whole, when it holds at most `cap` bytes (as read_regular_file in Files.h).
  virtual Result<std::string> read_all(const std::filesystem::path& path, std::size_t cap) const = 0;
  // The same without a cap, for a file this program has just written itself.
  Result<std::string> read_all(const std::filesystem::path& path) const {
    return read_all(path, std::numeric_limits<std::size_t>::max());
  }
  // Creates `path`, which must not exist yet, writes `bytes` and forces them to the device.
  virtual Status write_new(const std::filesystem::path& path, std::string_view bytes) const = 0;
  // Makes `copy` (which must not exist) hold the file `original` without moving it: a hard
  // link, else a copy forced to the device.
  virtual Status keep_copy(const std::filesystem::path& original,
                           const std::filesystem::path& copy) const = 0;
  // Renames `from` over `to` in one step, replacing it, and makes the rename durable.
  virtual Status replace(const std::filesystem::path& from, const std::filesystem::path& to) const = 0;
  // Removes a file, a link (never what it points to) or an empty folder.
  virtual Status remove(const std::filesystem::path& path) const = 0;
  // Removes a folder with everything in it; links inside are removed as links.
  virtual Status remove_tree(const std::filesystem::path& path) const = 0;
  // Creates the folder and its missing ancestors; an existing folder is fine.
  virtual Status create_folders(const std::filesystem::path& path) const = 0;
  // The absolute path with every link resolved; the path must exist.
  virtual Result<std::filesystem::path> canonical(const std::filesystem::path& path) const = 0;
  // The entries of a folder, in the order the system lists them.
  virtual Result<std::vector<std::filesystem::path>> list(const std::filesystem::path& folder) const = 0;
};

std::shared_ptr<const FileSystem> make_system_file_system();

}  // namespace qhv::platform
