// copy_chunk on every system: the Linux build and the Windows build under Wine run this file.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using qhv::test::read_text;

class CopyChunk : public ::testing::Test {
 protected:
  qhv::test::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

// Chunks are the buffer's size until the end, and the copy starts where the source's reading
// position stands, whichever way the system copies.
TEST_F(CopyChunk, copies_whole_buffers_from_the_reading_position_then_the_rest) {
  std::string content(10 + 65'537, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  ASSERT_TRUE(write_file_durably(dir_ / "from", content).has_value());
  auto from = File::open(dir_ / "from", FileMode::ReadSequential);
  auto to = File::open(dir_ / "to", FileMode::WriteTruncate);
  ASSERT_TRUE(from.has_value() && to.has_value());
  std::array<std::byte, 10> head{};
  ASSERT_EQ(from->read(head).value(), 10u);
  std::vector<std::byte> buffer(65'536);
  std::vector<std::size_t> chunks;
  for (;;) {
    auto n = copy_chunk(*from, *to, buffer);
    ASSERT_TRUE(n.has_value()) << n.error().debug();
    chunks.push_back(*n);
    if (*n == 0) break;
  }
  EXPECT_EQ(chunks, (std::vector<std::size_t>{65'536, 1, 0}));
  ASSERT_TRUE(to->close().has_value());
  EXPECT_EQ(read_text(dir_ / "to"), content.substr(10));
}

TEST_F(CopyChunk, an_empty_source_copies_nothing) {
  ASSERT_TRUE(write_file_durably(dir_ / "from", "").has_value());
  auto from = File::open(dir_ / "from", FileMode::ReadSequential);
  auto to = File::open(dir_ / "to", FileMode::WriteTruncate);
  ASSERT_TRUE(from.has_value() && to.has_value());
  std::vector<std::byte> buffer(65'536);
  EXPECT_EQ(copy_chunk(*from, *to, buffer).value(), 0u);
  EXPECT_EQ(to->size().value(), 0u);
}

}  // namespace
}  // namespace qhv::platform
