/*
 * Drives ZipStreamReader over archives that ZipBuilder makes in memory, fed through stream_of()
 * or, for a failing read, through a ByteSource of the test's own. Calls alternate: next_entry()
 * answers an entry, an empty optional at the end, or an error; reading then gives that entry's
 * data and may be left out or stopped early. The tests cover where the reader ends, which errors
 * it gives and repeats, what it skips, how far it has got and how it decodes names. Where they
 * need places in the bytes, build() fills a ZipLayout.
 */
#include "zip/stream_reader.h"

#include <gtest/gtest.h>

#include "zip_test_util.h"

namespace qhv::zip {
namespace {

using namespace test::zipfx;
using testing::read_all;
using testing::read_stream;
using testing::stream_of;

TEST(ZipStreamReader, entries_end_at_the_central_directory_or_at_a_clean_end_of_data) {
  ZipBuilder with_cd;
  with_cd.add("a.txt", "alpha").add("b.txt", "beta", methods::kStored);
  // Copied, so both archives hold the same entries and differ in the directory alone.
  ZipBuilder without_cd = with_cd;
  without_cd.without_central_directory();

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t entries;
    StreamEnd end;
  };
  const std::vector<Case> cases = {
      {"central directory", with_cd.build(), 2, StreamEnd::CentralDirectory},
      {"no central directory", without_cd.build(), 2, StreamEnd::EndOfData},
      {"empty archive", ZipBuilder().build(), 0, StreamEnd::CentralDirectory},
      {"zip64 end records only", ZipBuilder().zip64_end_records().build(), 0,
       StreamEnd::CentralDirectory},
      {"no bytes at all", "", 0, StreamEnd::EndOfData},
  };
  for (const Case& c : cases) {
    auto reader = stream_of(c.bytes);
    auto got = read_stream(reader);
    ASSERT_TRUE(got) << c.what << ": " << got.error().message();
    EXPECT_EQ(got->size(), c.entries) << c.what;
    EXPECT_EQ(reader.end_reason(), c.end) << c.what;
    // The end is stable.
    auto again = reader.next_entry();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }
}

TEST(ZipStreamReader, a_leading_split_marker_is_passed_over) {
  // The marker stands before the first local header, so the reader must not take these leading
  // bytes for a foreign record.
  auto reader = stream_of(ZipBuilder().leading_split_marker().add("a.txt", "alpha").build());
  auto got = read_stream(reader);
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].data, "alpha");
}

TEST(ZipStreamReader, header_errors_are_typed_and_stay) {
  // With its sizes behind the data, the header does not tell where the data ends, so next_entry()
  // has to refuse the entry.
  ZipFixtureEntry dd;
  dd.name = "described.txt";
  dd.data = "sizes behind the data";
  dd.data_descriptor = true;

  std::string garbage = ZipBuilder().add("a.txt", "alpha").without_central_directory().build();
  garbage += "this is not a zip record";

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t good_entries;
    ZipErrorKind kind;
  };
  // "PK" is half of a four-byte signature and must be Truncated, not the clean end that no further
  // bytes would give.
  const std::vector<Case> cases = {
      {"data descriptor", ZipBuilder().add("first.txt", "1").add(dd).build(), 1,
       ZipErrorKind::DataDescriptor},
      {"foreign record", garbage, 1, ZipErrorKind::Malformed},
      {"cut inside a signature", ZipBuilder().add("a.txt", "alpha").without_central_directory().build() + "PK",
       1, ZipErrorKind::Truncated},
  };
  for (const Case& c : cases) {
    auto reader = stream_of(c.bytes);
    // The data is left unread; next_entry() passes over it to reach the record under test.
    for (std::size_t i = 0; i < c.good_entries; ++i) {
      auto e = reader.next_entry();
      ASSERT_TRUE(e && *e) << c.what;
    }
    auto bad = reader.next_entry();
    ASSERT_FALSE(bad) << c.what;
    EXPECT_EQ(bad.error().kind(), c.kind) << c.what << ": " << bad.error().message();
    auto again = reader.next_entry();
    ASSERT_FALSE(again) << c.what;
    EXPECT_EQ(again.error(), bad.error());
  }
}

TEST(ZipStreamReader, entries_left_unread_are_skipped_without_decompressing_them) {
  ZipBuilder b;
  b.add("damaged.bin", sample_content(50000, 5))
      .add("partly.bin", sample_content(50000, 6), methods::kBzip2)
      .add("last.txt", "the end", methods::kXz);
  ZipLayout layout;
  std::string bytes = b.build(&layout);
  // Inverts every 13th byte from the first on, so decompressing this entry could not give its
  // content back.
  for (std::uint64_t i = 0; i < layout.data_sizes[0]; i += 13) {
    bytes[layout.data_offsets[0] + i] = static_cast<char>(~bytes[layout.data_offsets[0] + i]);
  }
  auto reader = stream_of(bytes, 1000);
  auto first = reader.next_entry();
  ASSERT_TRUE(first && *first);  // never read: its damage does not matter
  auto second = reader.next_entry();
  ASSERT_TRUE(second && *second) << (second ? "" : second.error().message());
  std::vector<std::uint8_t> some(100);
  // Takes at most 100 of 50000 bytes: the next call has to get from the middle of the bzip2 data
  // to the following header.
  ASSERT_TRUE(reader.read(some));  // read a little, then leave it
  auto third = reader.next_entry();
  ASSERT_TRUE(third && *third) << (third ? "" : third.error().message());
  EXPECT_EQ((*third)->name, "last.txt");
  EXPECT_EQ(*read_all(reader), "the end");
}

TEST(ZipStreamReader, position_counts_the_archive_bytes_taken) {
  ZipBuilder b;
  b.add("a.txt", sample_content(3000, 1)).add("b.txt", sample_content(3000, 2));
  ZipLayout layout;
  // The offsets compared below need not fall on the edge of a 100-byte piece: position() must
  // count the bytes used, not those fetched.
  auto reader = stream_of(b.build(&layout), 100);
  ASSERT_TRUE(reader.next_entry());
  EXPECT_EQ(reader.position(), layout.data_offsets[0]);
  ASSERT_TRUE(reader.next_entry());
  EXPECT_EQ(reader.position(), layout.data_offsets[1]);
  // This call succeeds with an empty optional. The directory's signature had to be seen for that
  // but is not counted, so the position is the directory's start.
  ASSERT_TRUE(reader.next_entry());
  EXPECT_EQ(reader.position(), layout.central_offset);
}

TEST(ZipStreamReader, names_are_utf8_with_flag_bit_11_and_code_page_437_without) {
  struct Case {
    std::string stored;
    bool utf8;
    std::string expected;
  };
  // In code page 437 the byte 0x82 is "é" and 0xFF a no-break space. In UTF-8 the byte 0xFF cannot
  // occur, so with the flag set it becomes one U+FFFD and the rest of the name stays.
  const std::vector<Case> cases = {
      {"caf\x82.txt", false, "café.txt"},
      {"\x80\xe1\xfe\xff", false, "Çß■\u00a0"},
      {"中文.txt", true, "中文.txt"},
      {"bad\xff.txt", true, "bad\uFFFD.txt"},
      {"plain/ascii.txt", false, "plain/ascii.txt"},
  };
  for (const Case& c : cases) {
    ZipFixtureEntry e;
    e.name = c.stored;
    e.data = "x";
    e.utf8 = c.utf8;
    const std::string bytes = ZipBuilder().add(e).build();
    auto reader = stream_of(bytes);
    auto got = reader.next_entry();
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->name, c.expected);
  }
}

TEST(ZipStreamReader, read_errors_of_the_source_carry_the_system_code) {
  // Hands out its data in order and answers an I/O error to each call after that, never a plain
  // end.
  class FailingSource final : public ByteSource {
   public:
    explicit FailingSource(std::string data) : data_(std::move(data)) {}
    ZipResult<std::size_t> read(std::span<std::uint8_t> out) override {
      if (pos_ == data_.size()) return std::unexpected(ZipError::io(std::make_error_code(std::errc::io_error), "read"));
      std::size_t n = std::min(out.size(), data_.size() - pos_);
      std::memcpy(out.data(), data_.data() + pos_, n);
      pos_ += n;
      return n;
    }

   private:
    std::string data_;
    std::size_t pos_ = 0;
  };
  const std::string bytes = ZipBuilder().add("a.txt", sample_content(100000, 1)).build();
  // Makes sure the cut at 5000 falls inside the entry's data: the header still reads well and the
  // failure comes from read_all().
  ASSERT_GT(bytes.size(), 10000u);
  ZipStreamReader reader(std::make_unique<FailingSource>(bytes.substr(0, 5000)));
  ASSERT_TRUE(reader.next_entry());
  auto data = read_all(reader);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind(), ZipErrorKind::Io);
  // The system's code must pass through decompressor and reader unchanged, and survive as an Io
  // kind when turned into the general error type.
  EXPECT_EQ(data.error().os_error(), std::make_error_code(std::errc::io_error));
  EXPECT_EQ(data.error().to_io_error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace qhv::zip
