/*
 * Pins down the naming scheme shared by side_file_for, which makes names, and is_side_file_name,
 * which recognises them. A name is a dot, the final file's name, a dot, eight random characters
 * and the suffix ".qhv-part"; generated names are fed back into the recogniser so the two cannot
 * drift apart.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/side_file.h"

namespace qhv::platform {
namespace {

TEST(SideFile, a_side_file_sits_beside_its_file_under_a_new_name_each_time) {
  const std::filesystem::path final_path = std::filesystem::path("games") / "paks" / "a.pak";
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    auto side = side_file_for(final_path);
    ASSERT_TRUE(side.has_value());
    // Staying in the same folder keeps both names on one file system, which a plain rename needs.
    EXPECT_EQ(side->parent_path(), final_path.parent_path());
    const std::string name = side->filename().string();
    EXPECT_TRUE(name.starts_with(".a.pak.")) << name;
    EXPECT_TRUE(is_side_file_name(name)) << name;
    names.insert(name);
  }
  // A set drops duplicates, so 20 entries mean that no name came up twice.
  EXPECT_EQ(names.size(), 20u);
}

TEST(SideFile, only_names_of_the_side_file_shape_count_as_side_files) {
  // In the second case the file's own name is ".qhv-part", so the suffix text appears twice and
  // only the last one counts. "..0a1b2c3d.qhv-part" fails because nothing stands between its two
  // leading dots.
  const struct {
    const char* name;
    bool side;
  } cases[] = {
      {".a.pak.0a1b2c3d.qhv-part", true},
      {"..qhv-part.abcdefgh.qhv-part", true},
      {"a.pak", false},
      {"a.pak.0a1b2c3d.qhv-part", false},      // no leading dot
      {".a.pak.0a1b2c3.qhv-part", false},      // random part too short
      {".a.pak.0A1B2C3D.qhv-part", false},     // upper case is not ours
      {".a.pak_0a1b2c3d.qhv-part", false},     // no dot before the random part
      {"..0a1b2c3d.qhv-part", false},          // no name
      {".a.pak.0a1b2c3d.qhv-part.bak", false},
      {".settings.cfg.1.0.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_side_file_name(c.name), c.side) << c.name;
}

}  // namespace
}  // namespace qhv::platform
