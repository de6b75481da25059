// The order of a folder walk, the same on every system: the starting folder, then depth
// first, each folder reported before its listing is opened on the next call; the first
// error ends the walk. A system's walk supplies how to look at the start, open a folder and
// read the next entry of an open one.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/DirectoryWalk.h"

namespace qhv::platform {

template <class Level>
class WalkOrder : public DirectoryWalk {
 public:
  explicit WalkOrder(std::filesystem::path root) : root_(std::move(root)) {}

  Result<std::optional<WalkItem>> next() final {
    if (done_) return std::optional<WalkItem>();
    if (!started_) {
      started_ = true;
      auto item = start();
      if (!item) return finish(std::move(item).error());
      if (item->kind != WalkItemKind::Folder) {
        done_ = true;
      } else if (levels_.empty()) {
        pending_ = item->path;
      }
      return std::optional(std::move(*item));
    }
    if (pending_) {
      std::filesystem::path folder = std::move(*pending_);
      pending_.reset();
      if (auto opened = open_below(folder); !opened) return finish(std::move(opened).error());
    }
    while (!levels_.empty()) {
      auto entry = read_entry(levels_.back());
      if (!entry) return finish(std::move(entry).error());
      if (!*entry) {
        levels_.pop_back();
        continue;
      }
      if ((*entry)->kind == WalkItemKind::Folder) pending_ = (*entry)->path;
      return entry;
    }
    done_ = true;
    return std::optional<WalkItem>();
  }

 protected:
  // The starting folder's own item; a folder start may open its listing at once (a level
  // pushed), else it is opened on the next call like every other folder.
  virtual Result<WalkItem> start() = 0;
  // Opens the listing of `folder`, reported by the last call, as a new level (or none for a
  // folder that lists nothing).
  virtual Status open_below(const std::filesystem::path& folder) = 0;
  // The next entry of the open folder `top`, none at its end; "." and ".." are skipped.
  virtual Result<std::optional<WalkItem>> read_entry(Level& top) = 0;

  const std::filesystem::path& root() const { return root_; }
  std::vector<Level>& levels() { return levels_; }

 private:
  Result<std::optional<WalkItem>> finish(LauncherError error) {
    done_ = true;
    levels_.clear();
    return std::unexpected(std::move(error));
  }

  std::filesystem::path root_;
  std::vector<Level> levels_;
  std::optional<std::filesystem::path> pending_;  // a folder reported, to be listed on the next call
  bool started_ = false;
  bool done_ = false;
};

}  // namespace qhv::platform
