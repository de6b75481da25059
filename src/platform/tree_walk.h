// The part of the folder walk that both systems share: the order of the items, the current
// folder's path kept as one text (each level holds only its own name and listing, so the
// walk's memory grows with the listings along the current path, not with the square of the
// depth), the folder reported and entered on the next call, and the end after an error.
// Each system opens and lists its folders and says what an entry is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "platform/DirectoryWalk.h"

namespace qhv::platform {

// A path's text in the system's own characters.
using PathText = std::filesystem::path::string_type;

// One entry of a folder's listing.
struct FolderEntry {
  PathText name;
  WalkItemKind kind = WalkItemKind::Other;
  // The listing did not say what the entry is (or a file's length): the system looks it up
  // when the walk reports it.
  bool look_up = false;
  std::uint64_t size = 0;  // a file's length, when the listing gave it
};

// One folder on the current path.
struct FolderLevel {
  PathText name;                    // below its parent; empty for the starting folder
  std::size_t parent_size = 0;      // the length of the parent's path text
  std::vector<FolderEntry> entries;  // its listing, in the system's order
  std::size_t next = 0;             // the first entry not yet reported
};

class TreeWalk : public DirectoryWalk {
 public:
  Result<std::optional<WalkItem>> next() final;

 protected:
  explicit TreeWalk(std::filesystem::path root) : root_(std::move(root)) {}

  // What stands at the start, followed when it is a link: the one item the walk yields when
  // it is no folder, else the folder's listing.
  using Start = std::variant<WalkItem, std::vector<FolderEntry>>;
  virtual Result<Start> open_start() = 0;
  // Lists the top level's folder `name`, whose path is `path`, on the way down into it.
  virtual Result<std::vector<FolderEntry>> open_folder(const PathText& name, const PathText& path) = 0;
  // After the walk climbed back from a level walked to its end.
  virtual Status left_level() { return {}; }
  // Says what the top level's entry at `path` is; called for entries marked `look_up`.
  virtual Status look_up(FolderEntry& entry, const PathText& path) = 0;
  // The walk ended with an error: whatever the system holds for its levels can go.
  virtual void release() {}

  const std::filesystem::path& root() const { return root_; }
  const PathText& path() const { return path_; }
  const std::vector<FolderLevel>& levels() const { return levels_; }

 private:
  Result<std::optional<WalkItem>> start();
  Status enter(PathText name);
  // The current folder's path text joined with a name below it, as fs::path joins them.
  PathText joined(const PathText& name) const;
  Result<std::optional<WalkItem>> finish(LauncherError error);

  const std::filesystem::path root_;
  PathText path_;  // the current folder's path text
  std::vector<FolderLevel> levels_;
  std::optional<PathText> pending_;  // a folder of the top level reported, to be listed on the next call
  bool started_ = false;
  bool done_ = false;
};

}  // namespace qhv::platform
