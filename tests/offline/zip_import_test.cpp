// The zip import as a whole job: what is written, the channel it answers, and its ends.
#include <gtest/gtest.h>

#include <fstream>

#include "import_fixture.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "support/links.h"

namespace qhv::offline::testing {

namespace {

using namespace test::zipfx;

// The archive lies outside root(), so files_below(root()) sees only what an import wrote or a test
// put there.
class ZipImportTest : public ImportTest {
 protected:
  fs::path archive() const { return dir.path() / "pkg.zip"; }
};

// The names a case expects, as this file system keeps them: where names ignore case
// (Windows), "qhv library/..." lands in the "QHV Library" folder made first.
std::set<std::string> on_this_file_system(const fs::path& scratch, const std::set<std::string>& names) {
  // Errors are ignored on purpose: if the probe folder cannot be made, the names come back
  // unchanged.
  std::error_code ec;
  fs::create_directory(scratch / "CASE-PROBE", ec);
  // Asks for the folder under another spelling, which exists only where case is ignored.
  const bool ignores_case = fs::exists(scratch / "case-probe", ec);
  fs::remove(scratch / "CASE-PROBE", ec);
  if (!ignores_case) return names;
  std::set<std::string> out;
  for (std::string text : names) {
    // 12 is the length of "QHV Library/". Only that prefix is respelled: "qhv library/LIVE/x.bin"
    // becomes "QHV Library/LIVE/x.bin", and the rest keeps its case.
    if (ascii_iequals(std::string_view(text).substr(0, 12), "QHV Library/")) text.replace(0, 12, "QHV Library/");
    out.insert(text);
  }
  return out;
}

// Every file below `folder`, as generic relative paths.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> out;
  // The iterator would throw on a missing folder; an import that wrote nothing may leave none.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so an empty one made along the way does not count as written.
    if (!e.is_directory()) out.insert(fs::relative(e.path(), folder).generic_string());
  }
  return out;
}

TEST_F(ZipImportTest, writes_the_library_entries_and_answers_the_first_executables_channel) {
  struct Case {
    const char* what;
    ZipBuilder zip;
    std::set<std::string> written;
    std::string channel;
  };
  // The channel is the name of the folder that directly holds the first executable in archive
  // order: PTE when it comes before LIVE, and "bin" for LIVE/bin/qvgame.exe. An executable
  // resolved to the library root is written but names no channel, so the search goes on. Entries
  // outside the two top folders, such as extras/notes.txt, are passed over without failing the
  // job.
  const std::vector<Case> cases = {
      {"one channel",
       ZipBuilder()
           .add_dir("QHV Library/")
           .add_dir("QHV Library/LIVE/")
           .add("QHV Library/LIVE/qvgame.exe", "exe")
           .add("QHV Library/LIVE/paks/common.rpak", sample_content(300'000, 1))
           .add("QHV Launcher/readme.txt", "readme", methods::kStored)
           .add("extras/notes.txt", "notes"),
       {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/paks/common.rpak", "QHV Launcher/readme.txt"}, "LIVE"},
      {"two channels",
       ZipBuilder()
           .add("QHV Library/PTE/qvgame.exe", "pte")
           .add("QHV Library/LIVE/qvgame.exe", "live")
           .add("qhv library/LIVE/x.bin", "x", methods::kBzip2),
       {"QHV Library/PTE/qvgame.exe", "QHV Library/LIVE/qvgame.exe", "qhv library/LIVE/x.bin"}, "PTE"},
      {"executable in a subfolder", ZipBuilder().add("QHV Library/LIVE/bin/qvgame.exe", "exe", methods::kXz),
       {"QHV Library/LIVE/bin/qvgame.exe"}, "bin"},
      // The channel comes from the resolved path: never "..", and never from an entry that
      // is not written.
      {"dot-dot before the executable",
       ZipBuilder()
           .add("QHV Library/x/../qvgame.exe", "at the library root")
           .add("QHV Library/../qvgame.exe", "outside")
           .add("QHV Library/a:b/qvgame.exe", "unsafe")
           .add("QHV Library/LIVE/qvgame.exe", "exe"),
       {"QHV Library/qvgame.exe", "QHV Library/LIVE/qvgame.exe"}, "LIVE"},
      {"names that leave the library",
       ZipBuilder()
           .add("QHV Library/LIVE/qvgame.exe", "exe")
           .add("QHV Library/../evil.dll", "evil")
           .add("QHV Library/../../evil.dll", "evil")
           .add("../evil.dll", "evil")
           .add("QHV Launcher/../../evil.dll", "evil")
           .add("QHV Library/LIVE/ctl\x01.txt", "ctl"),
       {"QHV Library/LIVE/qvgame.exe"}, "LIVE"},
  };
  for (const Case& c : cases) {
    // Each case needs an empty root, or files of the case before would show up in its set.
    reset_root();
    c.zip.write(archive());
    const auto events = run(zip(archive()));
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(phase_of(events.back()), "complete") << c.what << ": " << events.back().dump();
    EXPECT_EQ(files_below(root()), on_this_file_system(dir.path(), c.written)) << c.what;
    EXPECT_EQ(state.settings->snapshot().selected_channel, c.channel) << c.what;
    EXPECT_TRUE(state.settings->snapshot().channels.at(c.channel).installed) << c.what;
    // "QHV Library/../../evil.dll" would land one level above root(), where files_below does not
    // look, so that place is checked by itself.
    EXPECT_FALSE(fs::exists(dir.path() / "evil.dll")) << c.what;
    EXPECT_FALSE(fs::exists(root() / "evil.dll")) << c.what;
    const std::uint64_t size = fs::file_size(archive());
    // Progress is measured in bytes of the archive, not of the unpacked files, so the total is
    // known from the first event and bytes_done can never pass it.
    EXPECT_EQ(events.front()["bytes_total"], size) << c.what;
    for (const Json& e : events) {
      if (phase_of(e) == "downloading") {
        EXPECT_LE(e["bytes_done"].get<std::uint64_t>(), size) << c.what;
      }
    }
  }
}

TEST_F(ZipImportTest, refusals_and_broken_archives_end_with_the_failed_event) {
  // Builds a valid entry; the lines below then break one property of each, so every failure has a
  // single cause.
  auto entry = [](std::string name, std::string data, std::uint16_t method) {
    ZipFixtureEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
  };
  ZipFixtureEntry described = entry("QHV Library/LIVE/a.bin", "abc", methods::kDeflate);
  // With a data descriptor the sizes come after the data, and a reader that goes through the
  // archive front to back cannot rely on the header for them.
  described.data_descriptor = true;
  ZipFixtureEntry encrypted = entry("QHV Library/LIVE/b.bin", "abc", methods::kStored);
  // Bit 0 of a zip entry's flags marks it as encrypted.
  encrypted.extra_flags = 1;
  ZipFixtureEntry unknown = entry("QHV Library/LIVE/c.bin", "abc", methods::kStored);
  // Only the recorded method number is changed; the data itself is plainly stored.
  unknown.recorded_method = 77;
  ZipFixtureEntry bad_crc = entry("QHV Library/LIVE/d.bin", "abcdef", methods::kDeflate);
  // A wrong checksum can be noticed only after the whole entry has been read, so this failure
  // comes while the file is being written and is reported as an IO error, unlike the zip stream
  // errors.
  bad_crc.crc = 1234;
  const std::string no_exe =
      "路径无效: zip 流结束但未发现 QHV Library/<频道>/qvgame.exe。可能是分卷包只含半壁（未合并前导卷），或压缩包在 "
      "qvgame.exe 之前就已截断。请确认来源完整性后重试，或改用【选择已解压的目录】导入。";
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason_start;
    std::set<std::string> written;
  };
  // The signature is enough for the refusal; the rest is zero filling up to 64 bytes.
  std::string seven_zip = "7z\xBC\xAF\x27\x1C";
  seven_zip.resize(64, '\0');
  // A failed job does not undo its work: files completed before the failure stay, as does a.txt
  // when no executable turns up. Backslashes are not taken as separators, so such a name matches
  // no library folder and nothing is written.
  const std::vector<Case> cases = {
      {"7z", seven_zip, "路径无效: 这实际上是 7z 压缩包", {}},
      {"backslash names", ZipBuilder().add("QHV Library\\LIVE\\qvgame.exe", "exe").build(), no_exe, {}},
      {"no executable", ZipBuilder().add("QHV Library/LIVE/a.txt", "a").build(), no_exe, {"QHV Library/LIVE/a.txt"}},
      {"data descriptor", ZipBuilder().add("QHV Library/LIVE/qvgame.exe", "exe").add(described).build(),
       "zip 流读取失败: ", {"QHV Library/LIVE/qvgame.exe"}},
      {"encrypted", ZipBuilder().add(encrypted).build(), "zip 流读取失败: ", {}},
      {"unknown method", ZipBuilder().add(unknown).build(), "zip 流读取失败: ", {}},
      // The damaged entry never reaches its path, and its side file goes with the failure.
      {"crc mismatch", ZipBuilder().add("QHV Library/LIVE/qvgame.exe", "exe").add(bad_crc).build(), "IO 错误: ",
       {"QHV Library/LIVE/qvgame.exe"}},
  };
  for (const Case& c : cases) {
    reset_root();
    write_file(archive(), c.bytes);
    const auto events = run(zip(archive()));
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(phase_of(events.back()), "failed") << c.what;
    const std::string reason = events.back()["phase"]["reason"].get<std::string>();
    EXPECT_TRUE(reason.starts_with(c.reason_start)) << c.what << ": " << reason;
    // This message is known in full and compared whole; for the other cases only the start is
    // fixed.
    if (c.reason_start == no_exe) {
      EXPECT_EQ(reason, no_exe) << c.what;
    }
    if (c.what == std::string("7z")) {
      EXPECT_EQ(events.size(), 1u);  // a refusal: the failed event alone
    }
    EXPECT_EQ(files_below(root()), c.written) << c.what;
    // PTE is the selection before the run. It stays even where LIVE's executable was already
    // written, because the channel is switched only by an import that completes.
    EXPECT_EQ(state.settings->snapshot().selected_channel, "PTE") << c.what;
  }
}

TEST_F(ZipImportTest, an_archive_cut_before_its_central_directory_completes_and_says_so_in_the_log) {
  fs::create_directories(dir.path() / "logs");
  // The guard is held to the end of the test, since the log is flushed through it before being
  // read.
  auto guard = log::start_file_logging({.folder = dir.path() / "logs", .filter = std::nullopt});
  ASSERT_TRUE(guard) << guard.error().debug();
  // Filled in by build with the offsets of each part, so the cuts below follow the real layout and
  // not fixed numbers.
  ZipLayout layout;
  const std::string whole = ZipBuilder()
                                .add("QHV Library/LIVE/qvgame.exe", "exe")
                                .add("QHV Library/LIVE/a.bin", sample_content(5000, 2))
                                .add("QHV Library/LIVE/b.bin", sample_content(5000, 3))
                                .build(&layout);
  struct Case {
    const char* what;
    std::uint64_t cut;
    std::string phase;
    std::set<std::string> written;
  };
  // Index 2 is b.bin, the third entry. A local header has 30 fixed bytes, so 10 of them are no
  // entry yet and the archive counts as ended, with two files written. A cut halfway through
  // b.bin's data breaks an entry already begun, and that fails the job.
  const std::vector<Case> cases = {
      {"after the last entry", layout.central_offset, "complete",
       {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/a.bin", "QHV Library/LIVE/b.bin"}},
      {"inside the last header", layout.header_offsets[2] + 10, "complete",
       {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/a.bin"}},
      {"inside written data", layout.data_offsets[2] + layout.data_sizes[2] / 2, "failed",
       {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/a.bin"}},
  };
  for (const Case& c : cases) {
    reset_root();
    write_file(archive(), whole.substr(0, c.cut));
    const auto events = run(zip(archive()));
    ASSERT_FALSE(events.empty()) << c.what;
    EXPECT_EQ(phase_of(events.back()), c.phase) << c.what << ": " << events.back().dump();
    EXPECT_EQ(files_below(root()), c.written) << c.what;
  }
  (*guard)->flush();
  // Read only after the flush above; otherwise the last lines might not be in the file yet.
  std::string content;
  // All files in the folder are joined, so the test does not depend on how the log names them.
  for (const auto& f : fs::directory_iterator(dir.path() / "logs")) content += read_file(f.path());
  const std::string name = path_to_slash_string(archive());
  EXPECT_NE(content.find("WARN offline: zip 压缩包未见中央目录即已结束（可能被截断）: " + name + "，已写入 3 个文件"),
            std::string::npos)
      << content;
  // The first cut reports 3 files and the second 2. Both runs use the same archive path, so the
  // count is what tells their lines apart.
  EXPECT_NE(content.find(name + "，已写入 2 个文件"), std::string::npos) << content;
}

TEST_F(ZipImportTest, the_players_own_files_already_there_are_not_overwritten) {
  ZipBuilder()
      .add("QHV Library/LIVE/qvgame.exe", "exe")
      .add("QHV Library/LIVE/platform/cfg/user/settings.cfg", "package defaults")
      .add("QHV Library/LIVE/platform/logs/new.log", "new log")
      .add("QHV Launcher/platform/cfg/user/x.cfg", "launcher file")
      .write(archive());
  // Both files exist before the import, yet only the one below the channel's platform/cfg/user is
  // kept. The same path below "QHV Launcher" is overwritten, and new.log is written because
  // nothing was there.
  make(root() / "QHV Library/LIVE/platform/cfg/user/settings.cfg", "player's own");
  make(root() / "QHV Launcher/platform/cfg/user/x.cfg", "old launcher file");
  const auto events = run(zip(archive()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/platform/cfg/user/settings.cfg"), "player's own");
  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/platform/logs/new.log"), "new log");
  EXPECT_EQ(read_file(root() / "QHV Launcher/platform/cfg/user/x.cfg"), "launcher file");
}

TEST_F(ZipImportTest, a_cancel_inside_an_entry_stops_before_its_next_chunk) {
  // Five chunks long, so a cancel after the first leaves plenty unwritten.
  const std::string big = sample_content(5 * 65'536, 9);
  ZipBuilder()
      .add("QHV Library/LIVE/qvgame.exe", "exe")
      .add("QHV Library/LIVE/big.bin", big, methods::kStored)
      .add("QHV Library/LIVE/after.bin", "after")
      .write(archive());
  // The hook keeps its own reference to the registry, so it does not depend on the fixture's
  // state.
  auto registry = state.jobs;
  sink->set_hook([registry](const Json& p) {
    // The cancel is sent from inside the progress event, that is, between two chunks of big.bin
    // and at a known point, with no timing involved.
    if (p["current_file"] == "QHV Library/LIVE/big.bin") cancel_job(*registry, p["job_id"].get<std::string>());
  });
  ImportOptions options;
  options.period = std::chrono::milliseconds(-1);  // a progress event after every chunk
  // Shared between the test and the hook, which is handed over with the options; atomic because
  // the import may run on another thread.
  auto chunks = std::make_shared<std::atomic<int>>(0);
  options.after_chunk = [chunks] { chunks->fetch_add(1); };
  const auto events = run(zip(archive()), options);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "cancelled");
  EXPECT_EQ(chunks->load(), 2);  // the executable's one and big.bin's first
  // The half-written file never reached its path; its side file went with the cancel.
  EXPECT_EQ(files_below(root()), std::set<std::string>{"QHV Library/LIVE/qvgame.exe"});
  EXPECT_EQ(state.settings->snapshot().selected_channel, "PTE");
}

TEST_F(ZipImportTest, an_entry_that_names_the_archive_itself_is_refused) {
  // The archive stands where one of its own entries goes, or that path is a link to it.
  const std::string pak = sample_content(3 * 1024 * 1024, 5);
  ZipBuilder()
      .add("QHV Library/LIVE/qvgame.exe", "exe")
      .add("QHV Library/LIVE/paks/a.pak", pak, methods::kStored)
      .add("QHV Library/LIVE/paks/b.pak", "b")
      .write(archive());
  // Kept for comparison, because the run could damage the very file it is reading.
  const std::string bytes = read_file(archive());
  const fs::path a = root() / "QHV Library/LIVE/paks/a.pak";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to the archive" : "the archive itself");
    reset_root();
    fs::create_directories(a.parent_path());
    // In the first round the import reads from the entry's own target path; in the second it reads
    // the archive at its usual place, and the target is a link to it.
    fs::path source = a;
    if (linked) {
      source = archive();
      QHV_MAKE_LINK(archive(), a);
    } else {
      fs::copy_file(archive(), a);
    }
    const auto events = run(zip(source));
    ASSERT_FALSE(events.empty());
    // The refusal concerns that one entry. The job goes on and completes, and the entries before
    // and after it are written as usual.
    EXPECT_EQ(phase_of(events.back()), "complete") << events.back().dump();
    // Compared as a bool with only the sizes printed, since a mismatch would otherwise dump more
    // than 3 MiB of bytes into the test output.
    const std::string after = read_file(source);
    EXPECT_TRUE(after == bytes) << after.size() << " bytes, not the archive's " << bytes.size();
    EXPECT_EQ(read_file(root() / "QHV Library/LIVE/paks/b.pak"), "b");
    EXPECT_EQ(read_file(root() / "QHV Library/LIVE/qvgame.exe"), "exe");
  }
}

}  // namespace

}  // namespace qhv::offline::testing
