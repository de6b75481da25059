/*
 * Walks a tree depth first without recursion, one item per call of next(): levels_ is the stack of
 * listed folders and path_ the path text of the innermost one. A folder below the start is handed
 * out first and listed only on the following call, through pending_. The first error empties the
 * stack, and later calls then answer with no item.
 */
#include "platform/tree_walk.h"

#include <utility>

namespace qhv::platform {

namespace fs = std::filesystem;

Result<std::optional<WalkItem>> TreeWalk::next() {
  if (done_) return std::optional<WalkItem>();
  if (!started_) return start();
  if (pending_) {
    PathText name = std::move(*pending_);
    pending_.reset();
    if (Status entered = enter(std::move(name)); !entered) return finish(std::move(entered).error());
  }
  while (!levels_.empty()) {
    FolderLevel& top = levels_.back();
    if (top.next == top.entries.size()) {
      // Entering "b" from "/a" stored parent_size 2, so cutting "/a/b" to 2 characters gives "/a"
      // again.
      path_.resize(top.parent_size);
      levels_.pop_back();
      if (Status left = left_level(); !left) return finish(std::move(left).error());
      continue;
    }
    FolderEntry& entry = top.entries[top.next++];
    PathText path = joined(entry.name);
    if (entry.look_up) {
      if (Status known = look_up(entry, path); !known) return finish(std::move(known).error());
    }
    WalkItem item{fs::path(std::move(path)), entry.kind, std::nullopt};
    if (item.kind == WalkItemKind::File) item.size = entry.size;
    if (item.kind == WalkItemKind::Folder) pending_ = std::move(entry.name);
    // A reported name is needed no more (a folder's goes on in `pending_`).
    PathText().swap(entry.name);
    return std::optional(std::move(item));
  }
  done_ = true;
  return std::optional<WalkItem>();
}

Result<std::optional<WalkItem>> TreeWalk::start() {
  started_ = true;
  auto opened = open_start();
  if (!opened) return finish(std::move(opened).error());
  if (auto* only = std::get_if<WalkItem>(&*opened)) {
    done_ = true;
    return std::optional(std::move(*only));
  }
  path_ = root_.native();
  levels_.push_back(FolderLevel{{}, 0, std::get<std::vector<FolderEntry>>(std::move(*opened)), 0});
  return std::optional(WalkItem{root_, WalkItemKind::Folder, std::nullopt});
}

Status TreeWalk::enter(PathText name) {
  PathText path = joined(name);
  // Listed before path_ and levels_ change, so open_folder still sees the parent as the top level.
  QHV_TRY_ASSIGN(std::vector<FolderEntry> entries, open_folder(name, path));
  const std::size_t parent_size = path_.size();
  path_ = std::move(path);
  levels_.push_back(FolderLevel{std::move(name), parent_size, std::move(entries), 0});
  return {};
}

PathText TreeWalk::joined(const PathText& name) const {
  PathText out;
  out.reserve(path_.size() + 1 + name.size());
  out = path_;
  // A root such as "/" already ends in a separator, and adding another would give "//a".
  if (!out.empty() && out.back() != '/' && out.back() != fs::path::preferred_separator) {
    out += fs::path::preferred_separator;
  }
  out += name;
  return out;
}

Result<std::optional<WalkItem>> TreeWalk::finish(LauncherError error) {
  done_ = true;
  levels_.clear();
  // levels_ is already empty when release() runs, so an override cannot read the levels there.
  release();
  return fail(std::move(error));
}

}  // namespace qhv::platform
