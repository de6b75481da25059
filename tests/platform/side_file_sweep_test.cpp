/*
 * Plants files, a folder and a link in a temporary tree, runs remove_leftover_side_files and
 * compares its count and the remaining entries with what was expected. Names come from
 * side_file_for where a genuine side file is wanted and are written by hand where one detail of
 * the shape is off.
 */
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/side_file.h"
#include "platform/side_file_sweep.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, so a case may lie at any depth.
void put(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(SideFileSweep, only_files_of_the_side_file_shape_go_at_every_depth) {
  test::TempDir dir;
  const fs::path game = dir.path() / "game";
  struct Placed {
    fs::path path;
    bool removed;
  };
  std::vector<Placed> cases = {
      {*side_file_for(game / "qvgame.exe"), true},
      {*side_file_for(game / "paks" / "deep" / "a.pak"), true},
      {game / ".a.pak.short.qhv-part", false},      // random part too short
      {game / "a.pak.abcdefgh.qhv-part", false},    // no leading dot
      {game / ".a.pak.abcdefgh.qhv-part2", false},  // another suffix
      {game / "paks" / "a.pak", false},
  };
  for (const Placed& c : cases) put(c.path);
  // A folder of that shape is no side file, and nothing in it is touched unless it is one.
  const fs::path folder_like = *side_file_for(game / "folder");
  // This also creates folder_like itself, a real folder carrying a side file's name.
  put(folder_like / "inside.txt");
  const fs::path linked = *side_file_for(game / "linked");
  const test::LinkAttempt link = test::make_link(game / "paks" / "a.pak", linked);

  // Two, for the entries marked true: one directly in the game folder and one two levels down. The
  // folder and the link share the name shape but are not counted.
  EXPECT_EQ(remove_leftover_side_files(game), 2u);
  for (const Placed& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  EXPECT_TRUE(fs::exists(folder_like / "inside.txt"));
  if (link.made) {
    EXPECT_TRUE(fs::is_symlink(linked));
  }
  EXPECT_TRUE(fs::exists(game / "paks" / "a.pak"));
  // Stands last so that every check above has already run on systems where the link could not be
  // made.
  QHV_SKIP_UNLESS_LINKED(link);
}

TEST(SideFileSweep, a_missing_folder_or_a_file_in_its_place_removes_nothing) {
  test::TempDir dir;
  EXPECT_EQ(remove_leftover_side_files(dir.path() / "missing"), 0u);
  // The start path itself has a side file's name, so a sweep that treated a file as its own tree
  // would delete it.
  const fs::path file = *side_file_for(dir.path() / "x");
  put(file);
  EXPECT_EQ(remove_leftover_side_files(file), 0u);
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace qhv::platform
