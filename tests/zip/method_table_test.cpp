// Every compression method read every way: the stream reader from a file, the stream
// reader fed in 7-byte pieces, and the central directory.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/temp_dir.h"
#include "zip_test_util.h"

namespace qhv::zip {
namespace {

using namespace test::zipfx;
using testing::read_all;
using testing::ReadEntry;

struct MethodCase {
  const char* label;
  std::uint16_t method;
  bool lzma_end_marker = true;
};

// Eight rows over seven methods, since LZMA is tried with and without its end marker. Crossed with
// the three modes, each MethodTable test runs 24 times.
const MethodCase kMethods[] = {
    {"stored", methods::kStored},   {"deflate", methods::kDeflate},
    {"deflate64", methods::kDeflate64}, {"bzip2", methods::kBzip2},
    {"lzma", methods::kLzma},       {"lzma_without_end_marker", methods::kLzma, false},
    {"zstd", methods::kZstd},       {"xz", methods::kXz},
};

enum class Mode { Stream, StreamInPieces, Index };

// Bytes that no method can shrink.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  // The arithmetic wraps modulo 2^32, which is well defined for unsigned values. The top byte is
  // taken because the low bits of such a generator repeat after few steps. The same seed gives the
  // same bytes on each run.
  for (char& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return s;
}

void PrintTo(const MethodCase& m, std::ostream* os) { *os << m.label; }

std::string mode_label(Mode m) {
  switch (m) {
    case Mode::Stream: return "stream";
    case Mode::StreamInPieces: return "stream_in_pieces";
    case Mode::Index: return "index";
  }
  return "?";
}

void PrintTo(Mode m, std::ostream* os) { *os << mode_label(m); }

// entry() makes an entry with the row's method, a test may alter a field of it (crc, zip64,
// declared_size) before adding it to a ZipBuilder, and read() takes the built bytes back in the
// way the mode names.
class MethodTable : public ::testing::TestWithParam<std::tuple<MethodCase, Mode>> {
 protected:
  const MethodCase& method() const { return std::get<0>(GetParam()); }
  Mode mode() const { return std::get<1>(GetParam()); }

  ZipFixtureEntry entry(std::string name, std::string data) const {
    ZipFixtureEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method().method;
    e.lzma_end_marker = method().lzma_end_marker;
    return e;
  }

  // Reads every entry; an entry whose data fails is kept with the error, and reading goes
  // on with the next entry. A failure to open or walk the archive ends the list.
  struct Outcome {
    // entries[i] and errors[i] belong together: read() adds one of each per entry, and an empty
    // error means the data came through whole.
    std::vector<ReadEntry> entries;
    std::vector<std::optional<ZipError>> errors;
    std::optional<ZipError> walk_error;
  };

  Outcome read(const std::string& bytes) {
    const auto path = dir_.path() / "a.zip";
    write_file(path, bytes);
    Outcome out;
    if (mode() == Mode::Index) {
      auto zip = ZipArchive::open(path);
      if (!zip) {
        out.walk_error = zip.error();
        return out;
      }
      for (std::size_t i = 0; i < zip->size(); ++i) {
        // Added before the entry is opened, so one that fails keeps its name and its place, with
        // empty data.
        out.entries.push_back({zip->entry(i).name, {}});
        auto r = zip->open_entry(i);
        // A refusal here counts against this entry alone. As a stream the same refusal comes out
        // of next_entry() and ends the walk.
        if (!r) {
          out.errors.push_back(r.error());
          continue;
        }
        auto data = read_all(*r, 5000);
        out.errors.push_back(data ? std::nullopt : std::optional(data.error()));
        if (data) out.entries.back().data = *data;
      }
      return out;
    }
    // The pieces are fed from memory; the file written above serves the other two modes.
    auto reader = mode() == Mode::Stream ? std::move(*ZipStreamReader::open(path))
                                         : testing::stream_of(bytes, 7);
    for (;;) {
      auto e = reader.next_entry();
      // A header error is repeated by further calls (stream_reader_test.cpp), so going on here
      // would never end.
      if (!e) {
        out.walk_error = e.error();
        return out;
      }
      if (!*e) return out;
      out.entries.push_back({(*e)->name, {}});
      // A failed read does not leave the loop: the following next_entry() has to find the next
      // header although the data before it was bad.
      auto data = read_all(reader, 5000);
      out.errors.push_back(data ? std::nullopt : std::optional(data.error()));
      if (data) out.entries.back().data = *data;
    }
  }

  test::TempDir dir_;
};

TEST_P(MethodTable, contents_match_including_empty_folder_and_incompressible_entries) {
  for (bool zip64 : {false, true}) {
    ZipBuilder b;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"QHV Library/LIVE/qvgame.exe", sample_content(150000, 11)},
        {"empty.txt", ""},
        {"small.txt", "hello"},
        {"noise.bin", noise(40000, 99)},
    };
    b.add_dir("QHV Library/");
    for (const auto& [name, data] : files) {
      auto e = entry(name, data);
      // Sizes this small do not call for zip64, so it is asked for, on each file entry here and on
      // the end records below.
      e.zip64 = zip64;
      b.add(std::move(e));
    }
    b.zip64_end_records(zip64);
    Outcome got = read(b.build());
    ASSERT_FALSE(got.walk_error) << got.walk_error->message();
    ASSERT_EQ(got.entries.size(), files.size() + 1);
    EXPECT_EQ(got.entries[0].name, "QHV Library/");
    for (std::size_t i = 0; i < files.size(); ++i) {
      ASSERT_FALSE(got.errors[i + 1]) << files[i].first << ": " << got.errors[i + 1]->message();
      EXPECT_EQ(got.entries[i + 1].name, files[i].first);
      EXPECT_TRUE(got.entries[i + 1].data == files[i].second) << files[i].first << " zip64 " << zip64;
    }
  }
}

TEST_P(MethodTable, crc_mismatch_is_an_error_and_the_next_entry_still_reads) {
  ZipBuilder b;
  auto bad = entry("bad.txt", sample_content(30000, 21));
  // Flipping one bit guarantees a value other than the right one. The data itself is intact, so
  // the checksum is the one thing that can fail.
  bad.crc = crc32_of(bad.data) ^ 0x00010000u;
  b.add(std::move(bad)).add(entry("good.txt", "after the bad one"));
  Outcome got = read(b.build());
  ASSERT_FALSE(got.walk_error) << got.walk_error->message();
  ASSERT_EQ(got.entries.size(), 2u);
  ASSERT_TRUE(got.errors[0]);
  EXPECT_EQ(got.errors[0]->kind(), ZipErrorKind::CrcMismatch) << got.errors[0]->message();
  ASSERT_FALSE(got.errors[1]);
  EXPECT_EQ(got.entries[1].data, "after the bad one");
}

TEST_P(MethodTable, data_beyond_the_declared_size_is_never_handed_out) {
  const std::string data = sample_content(100000, 31);
  // With 100000 bytes of data the declared sizes are 0, 1000 and 99999: nothing, a small part, and
  // one byte too few.
  for (std::uint64_t declared : {std::uint64_t{0}, std::uint64_t{1000}, data.size() - 1}) {
    ZipBuilder b;
    auto e = entry("long.bin", data);
    e.declared_size = declared;
    b.add(std::move(e));
    const auto path = dir_.path() / "long.zip";
    write_file(path, b.build());

    // Count what arrives before the error.
    std::uint64_t handed = 0;
    std::optional<ZipError> error;
    // Generic, as the index and the stream hand out readers of different types. An end without an
    // error leaves `error` empty, which the assertion on it below turns into a failure.
    auto drain = [&](auto& reader) {
      std::vector<std::uint8_t> buf(4096);
      for (;;) {
        auto n = reader.read(buf);
        if (!n) {
          error = n.error();
          return;
        }
        if (*n == 0) return;
        handed += *n;
      }
    };
    if (mode() == Mode::Index) {
      auto zip = ZipArchive::open(path);
      ASSERT_TRUE(zip) << zip.error().message();
      auto r = zip->open_entry(0);
      // The entry may be refused at once or only while its data is read. Both are accepted, as
      // long as no more than `declared` bytes came out first.
      if (!r) {
        error = r.error();
      } else {
        drain(*r);
      }
    } else {
      auto reader = mode() == Mode::Stream ? std::move(*ZipStreamReader::open(path))
                                           : testing::stream_of(read_file(path), 7);
      auto first = reader.next_entry();
      if (!first) {
        error = first.error();
      } else {
        drain(reader);
      }
    }
    ASSERT_TRUE(error) << "declared " << declared;
    EXPECT_LE(handed, declared);
    // Stored data is as long in the archive as outside it, so a differing declaration contradicts
    // itself and must be Malformed. For the compressing methods it is left open which check trips
    // first.
    const std::set<ZipErrorKind> expected =
        method().method == methods::kStored
            ? std::set{ZipErrorKind::Malformed}
            : std::set{ZipErrorKind::SizeMismatch, ZipErrorKind::CrcMismatch,
                       ZipErrorKind::CorruptData};
    EXPECT_TRUE(expected.contains(error->kind())) << error->message();
  }
}

TEST_P(MethodTable, data_shorter_than_declared_is_an_error) {
  ZipBuilder b;
  auto e = entry("short.bin", sample_content(20000, 41));
  // 20001 bytes are declared and 20000 are there, the smallest possible shortfall.
  e.declared_size = e.data.size() + 1;
  b.add(std::move(e));
  Outcome got = read(b.build());
  // A refusal during the walk leaves walk_error, one on opening or reading the entry leaves its
  // own error. at(0) throws when there is neither an error nor an entry, so the test fails instead
  // of reading outside the vector.
  std::optional<ZipError> error = got.walk_error ? got.walk_error : got.errors.at(0);
  ASSERT_TRUE(error);
  const std::set<ZipErrorKind> expected =
      method().method == methods::kStored
          ? std::set{ZipErrorKind::Malformed}
          : std::set{ZipErrorKind::SizeMismatch, ZipErrorKind::CorruptData};
  EXPECT_TRUE(expected.contains(error->kind())) << error->message();
}

TEST_P(MethodTable, damaged_compressed_data_is_an_error) {
  ZipBuilder b;
  b.add(entry("victim.bin", sample_content(60000, 51)));
  ZipLayout layout;
  std::string bytes = b.build(&layout);
  // Flip bytes all through the data, but leave the first ones (a method's own header).
  const std::uint64_t start = layout.data_offsets[0], size = layout.data_sizes[0];
  // Hits offsets 16, 77, 138 and so on. "~" inverts all eight bits, so each byte hit is sure to
  // differ from what it was.
  for (std::uint64_t i = 16; i < size; i += 61) bytes[start + i] = static_cast<char>(~bytes[start + i]);
  Outcome got = read(bytes);
  // The headers are untouched, so only the data may fail and the walk must still reach its end.
  ASSERT_FALSE(got.walk_error) << got.walk_error->message();
  ASSERT_TRUE(got.errors.at(0)) << "damage went unnoticed";
  const std::set<ZipErrorKind> expected = {ZipErrorKind::CorruptData, ZipErrorKind::CrcMismatch,
                                           ZipErrorKind::SizeMismatch};
  EXPECT_TRUE(expected.contains(got.errors[0]->kind())) << got.errors[0]->message();
}

TEST_P(MethodTable, an_archive_cut_short_keeps_what_came_before_the_cut) {
  ZipBuilder b;
  b.add(entry("first.txt", sample_content(20000, 61)))
      .add(entry("second.txt", sample_content(20000, 62)))
      .add(entry("third.txt", "tail"));
  ZipLayout layout;
  const std::string bytes = b.build(&layout);

  struct Cut {
    const char* where;
    std::uint64_t at;
  };
  // The first cut falls within the 30 fixed bytes of the second local header, the second halfway
  // through that entry's data, and the last drops just the directory and the end records.
  const Cut cuts[] = {
      {"inside the second header", layout.header_offsets[1] + 12},
      {"inside the second entry's data", layout.data_offsets[1] + layout.data_sizes[1] / 2},
      {"right after the last entry", layout.central_offset},
  };
  for (const Cut& cut : cuts) {
    Outcome got = read(bytes.substr(0, cut.at));
    if (mode() == Mode::Index) {
      // Without its end record the archive cannot be opened by index at all.
      ASSERT_TRUE(got.walk_error) << cut.where;
      EXPECT_EQ(got.walk_error->kind(), ZipErrorKind::NoEndRecord) << cut.where;
      continue;
    }
    ASSERT_GE(got.entries.size(), 1u) << cut.where;
    ASSERT_FALSE(got.errors[0]) << cut.where;
    EXPECT_EQ(got.entries[0].data, sample_content(20000, 61));
    // All three entries are whole and the bytes stop where a new record could begin, which the
    // stream reader takes as a regular end.
    if (cut.at == layout.central_offset) {
      EXPECT_FALSE(got.walk_error) << cut.where;
      EXPECT_EQ(got.entries.size(), 3u);
    } else if (cut.at < layout.data_offsets[1]) {
      ASSERT_TRUE(got.walk_error) << cut.where;
      EXPECT_EQ(got.walk_error->kind(), ZipErrorKind::Truncated) << cut.where;
      EXPECT_EQ(got.entries.size(), 1u);
    } else {
      // The entry being written fails; reading on stops at the cut.
      ASSERT_EQ(got.entries.size(), 2u) << cut.where;
      ASSERT_TRUE(got.errors[1]) << cut.where;
      const std::set<ZipErrorKind> kinds = {ZipErrorKind::Truncated};
      EXPECT_TRUE(kinds.contains(got.errors[1]->kind())) << got.errors[1]->message();
      // The second header was whole, so its entry is listed. Its data fails first, and the
      // next_entry() after that meets the same cut.
      ASSERT_TRUE(got.walk_error);
      EXPECT_EQ(got.walk_error->kind(), ZipErrorKind::Truncated);
    }
  }
}

TEST_P(MethodTable, random_damage_never_yields_wrong_data) {
  // A flipped byte, a zeroed stretch or a cut anywhere: every entry that still reads must
  // read exactly as written, everything else must fail with an error.
  ZipBuilder b;
  std::map<std::string, std::string> originals;
  for (int i = 0; i < 3; ++i) {
    std::string name = "file" + std::to_string(i) + ".bin";
    originals[name] = sample_content(6000 + 3000 * i, 70 + i);
    b.add(entry(name, originals[name]));
  }
  const std::string good = b.build();
  // A fixed seed, shifted by the method's number: each run repeats the same damage, so a failing
  // round can be replayed.
  std::uint32_t seed = 12345u + method().method;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 24; ++round) {
    std::string bytes = good;
    const std::size_t at = next() % bytes.size();
    switch (round % 3) {
      // 1 + n % 255 lies in 1 to 255 and is never 0, so the XOR always changes the byte.
      case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 + next() % 255)); break;
      // Zeroes 1 to 40 bytes, but none past the end: with `at` 10 bytes before it, at most 10.
      case 1: std::fill_n(bytes.begin() + at, std::min<std::size_t>(1 + next() % 40, bytes.size() - at), '\0'); break;
      case 2: bytes.resize(at); break;
    }
    // walk_error is not looked at: damage may end the walk anywhere, and when no entry was listed
    // the loop below has nothing to check.
    Outcome got = read(bytes);
    for (std::size_t i = 0; i < got.entries.size(); ++i) {
      if (got.errors[i]) continue;
      auto it = originals.find(got.entries[i].name);
      if (it == originals.end()) continue;  // the name itself was hit
      EXPECT_TRUE(got.entries[i].data == it->second)
          << "round " << round << " at " << at << ": " << got.entries[i].name << " read wrong data";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllMethods, MethodTable,
    ::testing::Combine(::testing::ValuesIn(kMethods),
                       ::testing::Values(Mode::Stream, Mode::StreamInPieces, Mode::Index)),
    [](const ::testing::TestParamInfo<std::tuple<MethodCase, Mode>>& p) {
      // GoogleTest wants unique names of letters, digits and underscores, so labels must hold no
      // blanks or dashes. A result is "xz_stream_in_pieces".
      return std::string(std::get<0>(p.param).label) + "_" + mode_label(std::get<1>(p.param));
    });

// Entries that no method can open, in every way of reading.
class UndecodableEntries : public ::testing::TestWithParam<Mode> {};

TEST_P(UndecodableEntries, unknown_methods_and_encryption_are_typed_errors) {
  struct Case {
    const char* what;
    ZipFixtureEntry entry;
    ZipErrorKind kind;
  };
  ZipFixtureEntry unknown;
  unknown.name = "unknown.bin";
  unknown.data = "whatever";
  unknown.method = methods::kStored;
  // The bytes are written as stored while the archive names method 77, so the refusal must come
  // from the number alone.
  unknown.recorded_method = 77;
  ZipFixtureEntry encrypted;
  encrypted.name = "secret.bin";
  encrypted.data = "ciphertext, supposedly";
  encrypted.method = methods::kStored;
  // Bit 0 of the flags marks an entry as encrypted in the ZIP format.
  encrypted.extra_flags = 1;
  // A copy, so the encryption flag stays set beside method 99: the reader must answer Encrypted,
  // not UnsupportedMethod.
  ZipFixtureEntry aes = encrypted;
  aes.recorded_method = 99;
  const std::vector<Case> cases = {{"unknown method", unknown, ZipErrorKind::UnsupportedMethod},
                                   {"encrypted", encrypted, ZipErrorKind::Encrypted},
                                   {"aes", aes, ZipErrorKind::Encrypted}};
  test::TempDir dir;
  for (const Case& c : cases) {
    const auto path = dir.path() / "u.zip";
    ZipBuilder().add(c.entry).add("after.txt", "x").write(path);
    std::optional<ZipError> error;
    if (GetParam() == Mode::Index) {
      auto zip = ZipArchive::open(path);
      ASSERT_TRUE(zip) << zip.error().message();
      // By index the archive opens and just this entry is refused; as a stream, next_entry()
      // itself gives the error.
      auto r = zip->open_entry(0);
      ASSERT_FALSE(r) << c.what;
      error = r.error();
      // Other entries still open.
      auto after = zip->open_entry(1);
      ASSERT_TRUE(after) << after.error().message();
      EXPECT_EQ(*read_all(*after), "x");
    } else {
      // SIZE_MAX lets all the bytes through in one piece.
      auto reader = testing::stream_of(read_file(path), GetParam() == Mode::Stream ? SIZE_MAX : 7);
      auto e = reader.next_entry();
      ASSERT_FALSE(e) << c.what;
      error = e.error();
    }
    EXPECT_EQ(error->kind(), c.kind) << c.what << ": " << error->message();
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, UndecodableEntries,
                         ::testing::Values(Mode::Stream, Mode::StreamInPieces, Mode::Index),
                         [](const ::testing::TestParamInfo<Mode>& p) {
                           return mode_label(p.param);
                         });

}  // namespace
}  // namespace qhv::zip
