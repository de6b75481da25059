/*
 * Pins down how an offline package is judged: whether a file passes as a single zip, which channel
 * folder a directory holds, how errors from opening a zip are worded, and what an archive
 * contains. Tests that need files build them in a TempDir from raw header bytes, tiny placeholder
 * files or ZipBuilder, then compare the result or the error. Many messages are compared word for
 * word, so a changed text must be changed here too. The last test shows the checks chained: the
 * shape check passes on both the classifier's refusal and the text for a missing end record.
 */
#include "offline/classify.h"

#include <gtest/gtest.h>

#include "core/paths.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qhv::offline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using namespace test::zipfx;

// Gives exactly total bytes: the head, then zeros. A head longer than total would be cut by
// resize, so total must be at least its length; four head bytes with a total of 21 leave 17 zeros.
std::string bytes(std::initializer_list<unsigned> head, std::size_t total) {
  std::string out;
  for (unsigned b : head) out.push_back(static_cast<char>(b));
  out.resize(total, '\0');
  return out;
}

// Missing parent folders are made first, so a case can name a deep path alone. The one-byte
// default is enough where only names matter.
void make_file(const fs::path& path, std::string_view data = "x") {
  fs::create_directories(path.parent_path());
  write_file(path, data);
}

TEST(ClassifyOfflineArchive, accepts_single_zip_volumes_and_refuses_everything_else_by_name) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> siblings;  // created beside game.zip
    std::string refusal;                // empty: accepted
  };
  // Shared by the cases that differ only in their siblings, so a refusal there can come only from
  // a neighbour's name.
  const std::string pk34 = bytes({0x50, 0x4B, 0x03, 0x04}, 64);
  // The smallest zip is an end record without a comment, 22 bytes, so 21 bytes are refused even
  // with the right signature. A central directory header is no valid start and is quoted back as
  // four hex bytes. The split check is tied to the archive's own name: game.z01 and game.zip.001
  // refuse it, while other.z01, game.001 and game.zip.002 do not.
  const std::vector<Case> cases = {
      {"21 bytes", bytes({0x50, 0x4B, 0x05, 0x06}, 21), {},
       "文件过小（21 字节），无法构成有效的 zip。请确认下载是否完整。"},
      {"empty file", "", {}, "文件过小（0 字节），无法构成有效的 zip。请确认下载是否完整。"},
      {"22-byte empty archive", bytes({0x50, 0x4B, 0x05, 0x06}, 22), {}, ""},
      {"local header", pk34, {}, ""},
      {"split marker", bytes({0x50, 0x4B, 0x07, 0x08}, 40), {}, ""},
      {"central header first", bytes({0x50, 0x4B, 0x01, 0x02}, 40), {},
       "文件头不是 zip 签名（实际: 50 4b 01 02）。可能是下载被截断，或文件被改名。请重新下载或用 7-Zip 试解。"},
      {"gzip", bytes({0x1f, 0x8b, 0x08, 0x00}, 40), {},
       "文件头不是 zip 签名（实际: 1f 8b 08 00）。可能是下载被截断，或文件被改名。请重新下载或用 7-Zip 试解。"},
      {"7z", bytes({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, 40), {},
       "这实际上是 7z 压缩包（扩展名被改成了 .zip）。请先用 7-Zip / Bandizip 解压为目录，再用【选择已解压的目录】导入。"},
      {"executable", bytes({0x4D, 0x5A, 0x90, 0x00}, 40), {},
       "这实际上是一个 Windows 可执行文件（例如自解压安装器），不是 zip。请直接运行它解压，或向下载来源确认文件。"},
      {"rar", bytes({0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}, 40), {},
       "这实际上是 RAR 压缩包（扩展名被改成了 .zip）。请先用 WinRAR / Bandizip 解压为目录，再用【选择已解压的目录】导入。"},
      {"beside .z01", pk34, {"game.z01"},
       "检测到分卷压缩包（存在 game.z01）。本工具不支持分卷 zip —— 请先用 7-Zip / Bandizip 合并为单个 .zip，或解压成目录后用【选择已解压的目录】导入。"},
      {"beside .zip.001", pk34, {"game.zip.001"},
       "检测到分卷压缩包（存在 game.zip.001）。本工具不支持分卷 zip —— 请先用 7-Zip / Bandizip 合并为单个 .zip，或解压成目录后用【选择已解压的目录】导入。"},
      {"unrelated siblings", pk34, {"other.z01", "game.001", "game.zip.002"}, ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, or the game.z01 of one case would turn the next into a split
    // archive.
    TempDir dir;
    const fs::path zip = dir.path() / "game.zip";
    write_file(zip, c.data);
    for (const std::string& s : c.siblings) write_file(dir.path() / s, "");
    const Status got = classify_offline_archive(zip);
    if (c.refusal.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not read
      // from a success.
      EXPECT_TRUE(got) << c.what << ": " << got.error().debug();
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), LauncherError::invalid_path(c.refusal)) << c.what;
    }
  }
}

// An unreadable file has the kind Io, while the refusals above are built with invalid_path, so a
// caller can tell the two apart.
TEST(ClassifyOfflineArchive, a_missing_file_is_an_io_error) {
  TempDir dir;
  const Status got = classify_offline_archive(dir.path() / "nothing.zip");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Io);
}

// The loop picks its branch by refusal alone; channel_dir and channel are compared only when it is
// empty.
struct LayoutCase {
  const char* what;
  std::vector<std::string> files;  // below the temporary folder
  std::string chosen;              // the folder given, relative to the temporary folder
  std::string channel_dir;         // expected, relative; empty: refused
  std::string channel;
  std::string refusal;
};

TEST(DetectOfflineLayout, finds_the_one_channel_folder_or_says_why_not) {
  // The folder may be chosen at three levels: the channel, the library above it, or the package
  // root. The library's name matches in any letter case, but the channel keeps its spelling, so
  // live stays live. A folder counts as a channel only if it holds qvgame.exe, which is why PTE is
  // found beside empty.
  const std::vector<LayoutCase> cases = {
      {"chosen channel folder", {"Pkg/QHV Library/LIVE/qvgame.exe"}, "Pkg/QHV Library/LIVE", "Pkg/QHV Library/LIVE",
       "LIVE", ""},
      {"trailing separator", {"Pkg/QHV Library/live/qvgame.exe"}, "Pkg/QHV Library/live/", "Pkg/QHV Library/live/",
       "live", ""},
      {"chosen library folder", {"Pkg/qhv LIBRARY/PTE/qvgame.exe", "Pkg/qhv LIBRARY/empty/readme"}, "Pkg/qhv LIBRARY",
       "Pkg/qhv LIBRARY/PTE", "PTE", ""},
      {"package root", {"Pkg/Qhv Library/LIVE/qvgame.exe", "Pkg/other/qvgame.txt"}, "Pkg",
       "Pkg/Qhv Library/LIVE", "LIVE", ""},
      {"library without a channel", {"Pkg/QHV Library/LIVE/readme.txt"}, "Pkg", "", "",
       "目录中未找到包含 qvgame.exe 的频道文件夹。"},
      {"no library folder", {"Pkg/Library/LIVE/qvgame.exe"}, "Pkg", "", "",
       "未能识别离线包结构。请确认目录中包含 `QHV Library/<频道>/qvgame.exe`。"},
      {"a library file is no folder", {"Pkg/QHV Library"}, "Pkg", "", "",
       "未能识别离线包结构。请确认目录中包含 `QHV Library/<频道>/qvgame.exe`。"},
  };
  for (const LayoutCase& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) make_file(dir.path() / f);
    const auto got = detect_offline_layout(dir.path() / c.chosen);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << c.what << ": " << got.error().debug();
      EXPECT_EQ(got->channel, c.channel) << c.what;
      // Path comparison goes by element and a trailing separator adds an empty one, so the second
      // case expects the separator back: the chosen path is returned as given.
      EXPECT_EQ(got->channel_dir, dir.path() / c.channel_dir) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), LauncherError::invalid_path(c.refusal)) << c.what;
    }
  }
}

TEST(DetectOfflineLayout, two_channels_are_refused_with_both_names) {
  TempDir dir;
  make_file(dir.path() / "Pkg/qhv library/LIVE/qvgame.exe");
  make_file(dir.path() / "Pkg/qhv library/PTE/qvgame.exe");
  const auto got = detect_offline_layout(dir.path() / "Pkg");
  ASSERT_FALSE(got);
  // Directory listing has no fixed order, so the names may come either way round.
  const std::string a = "目录中存在多个频道：LIVE, PTE。请只保留一个或单独导入。";
  const std::string b = "目录中存在多个频道：PTE, LIVE。请只保留一个或单独导入。";
  EXPECT_EQ(got.error().kind(), ErrorKind::InvalidPath);
  EXPECT_TRUE(got.error().text() == a || got.error().text() == b) << got.error().text();
}

TEST(DetectOfflineLayout, a_file_or_a_missing_path_is_not_a_directory) {
  TempDir dir;
  make_file(dir.path() / "game.zip");
  for (const fs::path& p : {dir.path() / "game.zip", dir.path() / "missing"}) {
    const auto got = detect_offline_layout(p);
    ASSERT_FALSE(got);
    // A file and a missing path get the same error. The path is written with forward slashes on
    // every platform.
    EXPECT_EQ(got.error(), LauncherError::invalid_path(path_to_slash_string(p) + " 不是一个目录"));
  }
}

TEST(ZipOpenErrorToLauncherError, only_a_missing_end_record_gets_the_long_text) {
  // The unit is 2^30 bytes: 1'610'612'736 / 1'073'741'824 = 1.50. The 1024 bytes below round to
  // 0.00.
  const LauncherError eocd =
      zip_open_error_to_launcher_error(zip::ZipError(zip::ZipErrorKind::NoEndRecord, "no end record"), 1'610'612'736);
  EXPECT_EQ(eocd, LauncherError::invalid_path(
                      "无法在 zip 末尾定位结构记录（EOCD）。文件大小：1.50 GB。\n"
                      "可能原因：\n"
                      "  1. 下载未完成或被截断 —— 请对照镜像站的 SHA/MD5 校验后重新下载；\n"
                      "  2. 是分卷压缩包（.z01 / .zip.001）—— 请先合并为单个 .zip；\n"
                      "  3. 工具在尾部附加了非标准数据 —— 建议先解压为目录后用【选择已解压的目录】导入。"));
  const LauncherError small =
      zip_open_error_to_launcher_error(zip::ZipError(zip::ZipErrorKind::NoEndRecord, "x"), 1024);
  EXPECT_TRUE(small.text().starts_with("无法在 zip 末尾定位结构记录（EOCD）。文件大小：0.00 GB。\n"));
  // The other kinds keep the zip error's own detail and drop the file size.
  for (zip::ZipErrorKind kind : {zip::ZipErrorKind::Malformed, zip::ZipErrorKind::SplitArchive, zip::ZipErrorKind::Io}) {
    EXPECT_EQ(zip_open_error_to_launcher_error(zip::ZipError(kind, "bad header"), 100),
              LauncherError::other("无法打开 zip: bad header"));
  }
}

TEST(DetectOfflineShape, counts_library_files_and_sums_the_recorded_sizes) {
  TempDir dir;
  const fs::path zip = dir.path() / "patch.zip";
  // The sizes of all entries are summed, 1000 + 300 + 2 + 4 = 1306, but only files in the library
  // folder are counted: qvgame.exe and b.txt, whose backslashes are taken as separators. The
  // folder entry is not counted.
  ZipBuilder()
      .add_dir("QHV Library/LIVE/")
      .add("QHV Library/LIVE/qvgame.exe", std::string(1000, 'e'))
      .add("Qhv Launcher/x.dll", std::string(300, 'd'), methods::kStored)
      .add("QHV Library\\LIVE\\b.txt", "bb")
      .add("extras/notes.txt", "nnnn")
      .write(zip);
  const auto got = detect_offline_shape(zip);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, (ZipShape{1306, 2}));

  ZipFixtureEntry described;
  described.name = "QHV Library/LIVE/a";
  described.data = "abc";
  // One entry with a data descriptor makes the whole sum 0; even the 2 known bytes of the other
  // entry are dropped, while the count stays 2. A sum of 0 can therefore mean unknown.
  described.data_descriptor = true;
  ZipBuilder().add("QHV Library/LIVE/b", "zz").add(described).write(zip);
  const auto unknown = detect_offline_shape(zip);
  ASSERT_TRUE(unknown) << unknown.error().debug();
  EXPECT_EQ(*unknown, (ZipShape{0, 2}));
}

TEST(DetectOfflineShape, an_archive_without_its_end_record_gets_the_long_text) {
  TempDir dir;
  const fs::path zip = dir.path() / "cut.zip";
  // The file still begins with a local header, so the signature check lets it through and the
  // failure comes from opening it.
  ZipBuilder().add("QHV Library/LIVE/qvgame.exe", "exe").without_central_directory().write(zip);
  const auto got = detect_offline_shape(zip);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::InvalidPath);
  EXPECT_TRUE(got.error().text().starts_with("无法在 zip 末尾定位结构记录（EOCD）。")) << got.error().text();

  // The RAR text rather than the end record text shows that the classifier runs before the zip is
  // opened. Four bytes of the signature are enough.
  write_file(zip, bytes({0x52, 0x61, 0x72, 0x21}, 40));
  const auto rar = detect_offline_shape(zip);
  ASSERT_FALSE(rar);
  EXPECT_TRUE(rar.error().text().starts_with("这实际上是 RAR 压缩包")) << rar.error().text();
}

}  // namespace
}  // namespace qhv::offline
