/*
 * Exercises files and random bytes against the real system, with each file test working in a
 * temporary folder of its own. Files are written through one handle and read back through another
 * or through the standard library, so that the content on disk is what gets compared. Failures are
 * checked by their kind or their exact text, and a name already taken is kept apart from an error.
 */
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Random.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

// The length is passed along, so zero bytes do not cut the text short.
std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(Files, a_written_file_reads_back_in_order_and_at_offsets) {
  test::TempDir dir;
  const fs::path path = dir.path() / "f.bin";
  {
    auto out = File::open(path, FileMode::WriteTruncate);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all("hello, ").has_value());
    ASSERT_TRUE(out->write_all("world").has_value());
    ASSERT_TRUE(out->sync().has_value());
    EXPECT_EQ(out->size().value(), 12u);
    ASSERT_TRUE(out->close().has_value());
    EXPECT_TRUE(out->close().has_value());  // a second close does nothing
  }
  auto in = File::open(path, FileMode::ReadSequential);
  ASSERT_TRUE(in.has_value());
  std::array<std::byte, 5> piece{};
  // The file holds 12 bytes and "world" starts at offset 7, so this read ends exactly at the end
  // of the file.
  EXPECT_EQ(in->read_at(7, piece).value(), 5u);
  EXPECT_EQ(text_of(piece), "world");
  EXPECT_EQ(in->read_at(10, piece).value(), 2u);  // short only at the end
  EXPECT_EQ(in->read_at(50, piece).value(), 0u);
  // read_at leaves the position alone: reading goes on from the start.
  std::string all;
  for (;;) {
    auto n = in->read(piece);
    ASSERT_TRUE(n.has_value());
    if (*n == 0) break;
    // Only the first n bytes belong to this read. A last read of two bytes leaves three older ones
    // behind them in the buffer.
    all += text_of(std::span(piece).first(*n));
  }
  EXPECT_EQ(all, "hello, world");
}

TEST(Files, writing_truncates_an_existing_file) {
  test::TempDir dir;
  const fs::path path = dir.path() / "f.txt";
  { std::ofstream(path) << "a much longer old content"; }
  {
    // The inner scope destroys the handle before the size is taken from the file system.
    auto out = File::open(path, FileMode::WriteTruncate);
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(out->write_all("new").has_value());
  }
  EXPECT_EQ(fs::file_size(path), 3u);
}

TEST(Files, creating_a_new_file_leaves_anything_already_there_alone) {
  test::TempDir dir;
  const fs::path fresh = dir.path() / "fresh.txt";
  {
    auto made = File::create_new(fresh);
    ASSERT_TRUE(made.has_value()) << made.error().debug();
    // Two layers: the outer result holds a system error, while the inner one is empty when the
    // name is already taken.
    ASSERT_TRUE(made->has_value());
    ASSERT_TRUE((*made)->write_all("made").has_value());
  }
  const fs::path taken = dir.path() / "taken.txt";
  { std::ofstream(taken) << "keep"; }
  // A link to nothing still occupies its name. An existence check that follows links would call
  // the name free, and creating through the link would make "nowhere", which is checked below.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  for (const fs::path& there : {fresh, taken, dir.path() / "dangling"}) {
    auto again = File::create_new(there);
    ASSERT_TRUE(again.has_value()) << there << ": " << again.error().debug();
    EXPECT_FALSE(again->has_value()) << there;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  std::ifstream a(fresh), b(taken);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), "made");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "keep");
  // A missing parent folder is a real error and must not be reported as a taken name.
  auto nowhere = File::create_new(dir.path() / "no-folder" / "f.txt");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().kind(), ErrorKind::Io);
}

TEST(Files, failures_carry_the_systems_reason) {
  test::TempDir dir;
  auto missing = File::open(dir.path() / "none", FileMode::Read);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "IO 错误: No such file or directory (os error 2)");
  // Opening a folder for writing fails with EISDIR, which is 21 on Linux.
  auto folder = File::open(dir.path(), FileMode::WriteTruncate);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().display(), "IO 错误: Is a directory (os error 21)");
}

TEST(Files, a_moved_file_is_closed_once_by_its_new_owner) {
  test::TempDir dir;
  auto out = File::open(dir.path() / "f", FileMode::WriteTruncate);
  ASSERT_TRUE(out.has_value());
  // All three File objects are destroyed at the end of the test, though only the last still owns
  // the open file. The size query shows that the handle survived both moves.
  File moved = std::move(*out);
  ASSERT_TRUE(moved.write_all("x").has_value());
  File other = std::move(moved);
  EXPECT_TRUE(other.size().has_value());
}

// A device is no regular file: the kernel refuses to copy from it and the buffer carries it.
TEST(Files, copy_chunk_from_a_device_goes_through_the_buffer) {
  test::TempDir dir;
  auto from = File::open("/dev/zero", FileMode::Read);
  auto to = File::open(dir.path() / "to", FileMode::WriteTruncate);
  ASSERT_TRUE(from.has_value() && to.has_value());
  std::array<std::byte, 4096> buffer;
  // A non-zero filling proves that the zeros found in the copy were read from the device and were
  // not in the buffer beforehand.
  buffer.fill(std::byte{0x5A});
  auto n = copy_chunk(*from, *to, buffer);
  ASSERT_TRUE(n.has_value()) << n.error().debug();
  EXPECT_EQ(*n, 4096u);
  ASSERT_TRUE(to->close().has_value());
  std::ifstream in(dir.path() / "to", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, '\0'));
}

TEST(Random, fills_the_whole_buffer_with_fresh_bytes) {
  std::array<std::byte, 64> a{};
  std::array<std::byte, 64> b{};
  ASSERT_TRUE(fill_random(a).has_value());
  ASSERT_TRUE(fill_random(b).has_value());
  // 64 random bytes: all zero, or twice the same, has a chance of 2^-512.
  EXPECT_NE(a, (std::array<std::byte, 64>{}));
  EXPECT_NE(a, b);
  // An empty buffer is a success with nothing to do.
  EXPECT_TRUE(fill_random({}).has_value());
}

}  // namespace
}  // namespace qhv::platform
