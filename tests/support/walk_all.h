// Every item a folder walk yields, in its order, for the walk's tests on both systems.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/DirectoryWalk.h"

namespace qhv::test {

// Stops at the first error, which fails the test.
inline std::vector<platform::WalkItem> walk_all(const std::filesystem::path& root) {
  auto walk = platform::walk_directory(root);
  std::vector<platform::WalkItem> out;
  for (;;) {
    auto item = walk->next();
    EXPECT_TRUE(item) << item.error().debug();
    if (!item || !*item) break;
    out.push_back(**item);
  }
  return out;
}

}  // namespace qhv::test
