/*
 * Builds small archives in memory, damages chosen bytes in some of them and checks what ZipArchive
 * answers, both when it opens an archive and when it opens a single entry. ZipBuilder gives the
 * bytes and fills a ZipLayout with offsets at which the tests patch them. The fixture then writes
 * them to a temporary file, because an archive is opened by its path. Failures are compared by
 * kind and partly by message text, so new wording in the reader can fail these tests. Intact
 * entries are read back through entry readers, in one test after the archive object is gone.
 */
#include "zip/archive.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "zip_test_util.h"

namespace qhv::zip {
namespace {

using namespace test::zipfx;
using testing::read_all;
using testing::read_index;

// Overwrites four bytes in place, lowest byte first as ZIP stores its numbers: 0x00010008 becomes
// 08 00 01 00. The string keeps its length, so offsets from the layout stay right after a patch;
// `at + 3` must lie inside it.
void patch32(std::string& bytes, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void patch16(std::string& bytes, std::uint64_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// The search is case-sensitive and looks for either of two phrases, so a message that names the
// directory counts as well as one that names the EOCD.
bool mentions_end_record(const std::string& message) {
  return message.find("EOCD") != std::string::npos ||
         message.find("central directory") != std::string::npos;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  // Each call writes the same a.zip, so the path holds only the newest archive. A failure to open
  // is returned, not asserted, since many tests expect one.
  ZipResult<ZipArchive> open_bytes(const std::string& bytes) {
    const auto path = dir_.path() / "a.zip";
    write_file(path, bytes);
    return ZipArchive::open(path);
  }
  test::TempDir dir_;
};

TEST_F(ZipArchiveTest, a_missing_end_record_has_its_own_kind_and_names_the_EOCD) {
  ZipLayout layout;
  const std::string good = ZipBuilder().add("a.txt", sample_content(5000, 1)).build(&layout);
  std::string wrong_offset = good;
  // The directory's offset is the four bytes at 16 in the end record. The record itself stays
  // intact, so the failure must come from following the offset.
  patch32(wrong_offset, layout.end_offset + 16, 3);  // inside the local header
  std::string beyond = good;
  patch32(beyond, layout.end_offset + 16, static_cast<std::uint32_t>(good.size()));
  std::string zip64_gone = ZipBuilder().add("a.txt", "x").zip64_end_records().build();
  // Counted back from the end: 22 bytes of end record, 20 of ZIP64 locator and 56 of ZIP64 end
  // record. This works only while the archive has no comment. The locator still points at the
  // spot, where the signature no longer matches.
  zip64_gone[zip64_gone.size() - 22 - 20 - 56] = 'X';  // the ZIP64 end record's signature

  struct Case {
    const char* what;
    std::string bytes;
  };
  // The smallest end record takes 22 bytes, so 21 zero bytes are one short of it, and the cut by
  // 10 leaves 12 of its bytes.
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"21 zero bytes", std::string(21, '\0')},
      {"text", std::string(5000, 'z')},
      {"cut inside the end record", good.substr(0, good.size() - 10)},
      {"cut before the central directory", good.substr(0, layout.central_offset)},
      {"no central directory", ZipBuilder().add("a.txt", "x").without_central_directory().build()},
      {"directory offset points elsewhere", wrong_offset},
      {"directory offset past the end record", beyond},
      {"ZIP64 end record missing", zip64_gone},
  };
  for (const Case& c : cases) {
    auto zip = open_bytes(c.bytes);
    ASSERT_FALSE(zip) << c.what;
    EXPECT_EQ(zip.error().kind(), ZipErrorKind::NoEndRecord) << c.what << ": " << zip.error().message();
    EXPECT_NE(zip.error().message().find("EOCD"), std::string::npos) << zip.error().message();
  }
}

TEST_F(ZipArchiveTest, other_failures_have_their_kinds_and_never_mention_the_end_record) {
  ZipBuilder b;
  b.add("a.txt", sample_content(40000, 2)).add("b.txt", "bee");
  ZipLayout layout;
  const std::string good = b.build(&layout);

  std::string split = good;
  patch16(split, layout.end_offset + 4, 1);  // this disk: 1
  std::string bad_header = good;
  // A directory header has 46 fixed bytes, then the name, here the 5 of "a.txt". The second header
  // starts at 51, and the extra 1 hits the second byte of its signature. A longer first name would
  // need a new sum.
  bad_header[layout.central_offset + 46 + 5 + 1] = 'X';  // the second header's signature
  std::string too_many = good;
  // Both counts, for this disk and in total, are raised together so that they still agree; the
  // directory holds just two headers.
  patch16(too_many, layout.end_offset + 8, 900);
  patch16(too_many, layout.end_offset + 10, 900);

  struct Case {
    const char* what;
    std::string bytes;
    ZipErrorKind kind;
    std::optional<std::size_t> index;  // the failure comes from opening this entry
  };
  std::string no_local = good;
  // The directory stays whole, so opening the archive succeeds and the damage shows only when
  // entry 1 is opened.
  no_local[layout.header_offsets[1]] = 'X';
  // Cut inside the first entry's data but keep a directory behind the cut.
  std::string cut = good.substr(0, layout.data_offsets[0] + layout.data_sizes[0] / 2);
  // The old directory and end record move up to the cut, so the stored directory offset must
  // become the length before the append. The end record is again the last 22 bytes, with its
  // offset field at 16. Entry 0 still declares its full size, which now runs over the directory
  // and past the end of the file.
  const std::uint64_t new_cd = cut.size();
  cut += good.substr(layout.central_offset);
  patch32(cut, cut.size() - 22 + 16, static_cast<std::uint32_t>(new_cd));

  const std::vector<Case> cases = {
      {"split archive", split, ZipErrorKind::SplitArchive, std::nullopt},
      {"damaged directory header", bad_header, ZipErrorKind::Malformed, std::nullopt},
      {"more entries than fit", too_many, ZipErrorKind::Malformed, std::nullopt},
      {"no local header", no_local, ZipErrorKind::Malformed, 1},
      {"data runs past the end", cut, ZipErrorKind::Truncated, 0},
      {"index out of range", good, ZipErrorKind::NoSuchEntry, 2},
  };
  for (const Case& c : cases) {
    auto zip = open_bytes(c.bytes);
    std::optional<ZipError> error;
    // Without an index the archive itself must not open. With one, opening must succeed and the
    // error must come from that entry; index 2 is the first one out of range in an archive of two.
    if (!c.index) {
      ASSERT_FALSE(zip) << c.what;
      error = zip.error();
    } else {
      ASSERT_TRUE(zip) << c.what << ": " << zip.error().message();
      auto r = zip->open_entry(*c.index);
      ASSERT_FALSE(r) << c.what;
      error = r.error();
    }
    EXPECT_EQ(error->kind(), c.kind) << c.what << ": " << error->message();
    EXPECT_FALSE(mentions_end_record(error->message())) << c.what << ": " << error->message();
  }
}

TEST_F(ZipArchiveTest, the_search_is_not_misled_by_a_comment_that_holds_the_signature) {
  // The comment lies behind the real end record, so a search from the end meets this signature
  // first. Read as a record, its comment length would be the letters "nd", 0x646E or 25710, while
  // only 37 bytes follow. The zeros make room for the 22 bytes of a whole record, so the false one
  // cannot be dismissed merely for being too short.
  std::string comment = "PK\x05\x06 looks like an end record";
  comment += std::string(30, '\0');
  auto got = [&] {
    const auto path = dir_.path() / "c.zip";
    ZipBuilder().add("a.txt", "alpha").comment(comment).write(path);
    return read_index(path);
  }();
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].data, "alpha");
}

TEST_F(ZipArchiveTest, entries_carry_their_recorded_metadata) {
  ZipFixtureEntry described;
  described.name = "described.txt";
  described.data = sample_content(10000, 3);
  described.data_descriptor = true;
  ZipFixtureEntry link;
  link.name = "link";
  link.data = "target/file";
  link.method = methods::kStored;
  // The upper 16 bits of the external attributes hold the Unix mode: 0120000 marks a symbolic link
  // and 0777 gives its permissions. The link's target is the entry's data.
  link.external_attributes = 0120777u << 16;
  ZipFixtureEntry big;
  big.name = "big.bin";
  big.data = sample_content(70000, 4);
  big.method = methods::kBzip2;
  big.zip64 = true;

  ZipBuilder b;
  b.leading_split_marker().add_dir("dir/").add(described).add(link).add(big).zip64_end_records();
  auto zip = open_bytes(b.build());
  ASSERT_TRUE(zip) << zip.error().message();
  ASSERT_EQ(zip->size(), 4u);

  EXPECT_TRUE(zip->entry(0).is_dir());
  EXPECT_TRUE(zip->entry(1).has_data_descriptor());
  EXPECT_EQ(zip->entry(1).uncompressed_size, described.data.size());
  EXPECT_EQ(zip->entry(1).crc32, crc32_of(described.data));
  EXPECT_TRUE(zip->entry(2).is_symlink());
  EXPECT_FALSE(zip->entry(3).is_symlink());
  EXPECT_EQ(zip->entry(3).method, methods::kBzip2);
  EXPECT_EQ(zip->entry(3).uncompressed_size, big.data.size());
  // The link's local entry has 30 fixed bytes, the 4 of its name and 11 of stored data, with no
  // extra field or descriptor, so the next header begins 45 bytes later.
  EXPECT_EQ(zip->entry(3).local_header_offset, zip->entry(2).local_header_offset + 30 + 4 + 11);

  // An entry whose sizes sit in a descriptor reads fine through the directory.
  auto r = zip->open_entry(1);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*read_all(*r), described.data);
  auto l = zip->open_entry(2);
  ASSERT_TRUE(l);
  EXPECT_EQ(*read_all(*l), "target/file");
}

TEST_F(ZipArchiveTest, entry_readers_are_independent_and_outlive_the_archive) {
  const std::string a = sample_content(200000, 5), b = sample_content(150000, 6);
  // Declared outside the block so that the readers live on when the archive is destroyed at its
  // end. No byte is read before that.
  std::optional<ZipEntryReader> ra, rb;
  {
    auto zip = open_bytes(ZipBuilder().add("a", a).add("b", b, methods::kZstd).build());
    ASSERT_TRUE(zip);
    auto x = zip->open_entry(0);
    auto y = zip->open_entry(1);
    ASSERT_TRUE(x && y);
    ra.emplace(std::move(*x));
    rb.emplace(std::move(*y));
  }
  std::string got_a, got_b;
  std::vector<std::uint8_t> buf(10000);
  // The two readers take turns with up to 10000 bytes each, so a file position or decoder state
  // shared between them would mix up the contents. A reader is done at its first read of 0 bytes
  // and is skipped from then on, while the longer one goes on alone.
  for (bool done_a = false, done_b = false; !done_a || !done_b;) {
    for (auto [reader, out, done] : {std::tuple{&*ra, &got_a, &done_a}, std::tuple{&*rb, &got_b, &done_b}}) {
      if (*done) continue;
      auto n = reader->read(buf);
      ASSERT_TRUE(n) << n.error().message();
      *done = *n == 0;
      out->append(reinterpret_cast<const char*>(buf.data()), *n);
    }
  }
  EXPECT_TRUE(got_a == a);
  EXPECT_TRUE(got_b == b);
}

// A directory that points many entries at one local entry would have the extraction write
// that entry's data again and again: such archives are refused.
TEST_F(ZipArchiveTest, entries_that_share_or_overlap_local_data_are_refused) {
  const std::string data = sample_content(64 * 1024, 7);
  // Gives an archive of `copies` + 1 entries: the real one, and copies whose directory headers all
  // refer to the local header of entry 0.
  auto sharing = [&](std::size_t copies, bool same_name) {
    ZipBuilder b;
    b.add("big.bin", data, methods::kStored);
    for (std::size_t i = 0; i < copies; ++i) {
      ZipFixtureEntry e;
      e.name = same_name ? "big.bin" : fmt::format("copy{}.bin", i);
      e.data = data;
      e.method = methods::kStored;
      e.shares_local_header_of = 0;
      b.add(std::move(e));
    }
    return b.build();
  };
  // Entry 0's data declared longer than it is, so that it reaches into entry 1's header.
  ZipLayout layout;
  std::string longer = ZipBuilder().add("a.bin", data, methods::kStored).add("b.bin", "bee")
                           .build(&layout);
  const std::uint64_t cd0 = layout.central_offset;
  // Bytes 20 and 24 of the directory header are the compressed and the uncompressed size. Both are
  // changed because they are equal for a stored entry. With 65536 + 8 bytes declared, the data
  // covers the first 8 bytes of the header of b.bin.
  for (std::uint64_t at : {cd0 + 20, cd0 + 24}) patch32(longer, at, 64 * 1024 + 8);

  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"200 entries on one local entry, one name", sharing(200, true)},
      {"entries on one local entry, other names", sharing(3, false)},
      {"data declared into the next header", longer},
  };
  for (const Case& c : cases) {
    auto zip = open_bytes(c.bytes);
    ASSERT_FALSE(zip) << c.what;
    EXPECT_EQ(zip.error().kind(), ZipErrorKind::Malformed) << c.what;
    EXPECT_NE(zip.error().message().find("overlap"), std::string::npos) << zip.error().message();
  }
}

TEST_F(ZipArchiveTest, an_entry_whose_local_header_disagrees_with_the_directory_is_refused) {
  ZipLayout layout;
  ZipFixtureEntry renamed;
  // The builder writes `name` to the local header and `central_name` to the directory, so the two
  // disagree about which file this is.
  renamed.name = "QHV Library/LIVE/readme.txt";
  renamed.central_name = "QHV Library/LIVE/qvgame.exe";
  renamed.data = "text";
  std::string wrong_name = ZipBuilder().add("first.txt", "1").add(renamed).build();

  // The local header's extra field made longer moves the data into the next entry.
  std::string long_extra =
      ZipBuilder().add("a.bin", sample_content(1000, 8), methods::kStored).add("b.bin", "bee")
          .build(&layout);
  // Byte 28 of a local header is the length of its extra field. At 40 the data seems to start 40
  // bytes later, and its 1000 stored bytes end 40 bytes inside the next entry.
  patch16(long_extra, layout.header_offsets[0] + 28, 40);

  struct Case {
    const char* what;
    std::string bytes;
    std::size_t index;
    const char* says;
  };
  const Case cases[] = {
      {"local name differs", wrong_name, 1, "names another entry"},
      {"data moved into the next entry", long_extra, 0, "runs into the next entry"},
  };
  for (const Case& c : cases) {
    auto zip = open_bytes(c.bytes);
    // Unlike the overlaps above, these must pass the opening of the archive: the directory is
    // consistent, and the fault shows only when the entry is opened.
    ASSERT_TRUE(zip) << c.what << ": " << zip.error().message();
    auto r = zip->open_entry(c.index);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind(), ZipErrorKind::Malformed) << c.what;
    EXPECT_NE(r.error().message().find(c.says), std::string::npos) << r.error().message();
  }
  // The untouched neighbours still read.
  auto zip = open_bytes(wrong_name);
  ASSERT_TRUE(zip);
  auto first = zip->open_entry(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(read_all(*first).value(), "1");
  // The archive here is a temporary that dies at the end of this statement; the reader is used
  // after it, which relies on readers outliving their archive.
  auto second = open_bytes(long_extra)->open_entry(1);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(read_all(*second).value(), "bee");
}

}  // namespace
}  // namespace qhv::zip
