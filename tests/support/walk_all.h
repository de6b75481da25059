// Every item a folder walk yields, in its order, for the walk's tests on both systems.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DirectoryWalk.h"

namespace qhv::test {

// A file of one byte, "x", with the folders above it: what the walk's fixtures are made of.
inline void put_walk_file(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << "x";
}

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

// `root` joined with `rel`, a relative path in UTF-8 with "/" between its names.
inline std::filesystem::path below(const std::filesystem::path& root, std::string_view rel) {
  return root / std::filesystem::path(std::u8string(rel.begin(), rel.end()));
}

// The items below a walked folder by their path below it (UTF-8, "/" between names).
struct WalkedTree {
  std::map<std::string, platform::WalkItemKind> kinds;
  std::map<std::string, std::size_t> order;  // the place in the walk
};

// Walks `start` and checks what holds for every tree: the start first, as a folder; every
// item once; each folder before everything in it; every file with its length (each file of
// the tree holds `file_size` bytes) and nothing else with one.
inline WalkedTree walk_tree(const std::filesystem::path& start, std::uint64_t file_size) {
  const std::vector<platform::WalkItem> items = walk_all(start);
  WalkedTree tree;
  EXPECT_FALSE(items.empty());
  if (items.empty()) return tree;
  EXPECT_EQ(items[0].path, start);
  EXPECT_EQ(items[0].kind, platform::WalkItemKind::Folder);
  EXPECT_FALSE(items[0].size.has_value());
  for (std::size_t i = 1; i < items.size(); ++i) {
    const platform::WalkItem& item = items[i];
    const std::u8string text = item.path.lexically_relative(start).generic_u8string();
    const std::string rel(text.begin(), text.end());
    EXPECT_FALSE(tree.kinds.contains(rel)) << rel << " twice";
    tree.kinds[rel] = item.kind;
    tree.order[rel] = i;
    if (item.kind == platform::WalkItemKind::File) {
      EXPECT_EQ(item.size, std::optional<std::uint64_t>(file_size)) << rel;
    } else {
      EXPECT_FALSE(item.size.has_value()) << rel;
    }
    if (const std::size_t slash = rel.rfind('/'); slash != std::string::npos) {
      EXPECT_TRUE(tree.order.contains(rel.substr(0, slash))) << rel << " before its folder";
    }
  }
  return tree;
}

}  // namespace qhv::test
