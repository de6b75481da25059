/*
 * Runs the Windows file layer on real files: the free functions for durable writing, replacing,
 * capped reading and canonical paths, the File handle, and the FileSystem object. Many names are
 * Chinese, given as wide literals, so a detour through a narrow code page would show up as a wrong
 * or missing file. Results are often two layers deep: the outer one tells whether the call failed,
 * the inner optional whether there was anything to return. Expected error texts are built from
 * Windows error codes, so they follow the system's language.
 */
#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/windows/text_windows.h"
#include "support/file_text.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, durable_writes_and_replacements_keep_chinese_names) {
  qhv::test::TempDir dir;
  const fs::path settings = dir.path() / L"\u8bbe\u7f6e.json";
  const fs::path temp = dir.path() / L"\u8bbe\u7f6e.json.tmp";
  ASSERT_TRUE(write_file_durably(settings, "{\"old\":1}").has_value());
  ASSERT_TRUE(write_file_durably(temp, "{\"新\":2}").has_value());
  // Replacing moves the file: the target takes on the new content and the source name disappears.
  // That is why the same call made again below fails with ERROR_FILE_NOT_FOUND, code 2.
  ASSERT_TRUE(replace_file(temp, settings).has_value());
  EXPECT_EQ(qhv::test::read_text(settings), "{\"新\":2}");
  EXPECT_FALSE(fs::exists(temp));
  auto missing = replace_file(temp, settings);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), win::system_text(ERROR_FILE_NOT_FOUND) + " (os error 2)");
}

// The reader of files from outside: a file on the disk within its cap only; a device, a
// folder or a file past the cap is refused.
TEST(WindowsFiles, only_a_disk_file_within_its_cap_is_read) {
  qhv::test::TempDir dir;
  const fs::path file = dir.path() / L"\u8bbe\u7f6e.json";
  ASSERT_TRUE(write_file_durably(file, "12345").has_value());
  // The cap is inclusive: five bytes pass a cap of 5 and are refused at 4.
  EXPECT_EQ(read_regular_file(file, 5).value(), "12345");
  auto too_large = read_regular_file(file, 4);
  ASSERT_FALSE(too_large.has_value());
  EXPECT_TRUE(is_file_too_large(too_large.error())) << too_large.error().debug();
  // Neither the null device nor a folder is a regular file. Both are Io errors that
  // is_file_too_large denies, so a caller can tell a wrong kind of file from one that is merely
  // too big.
  for (const fs::path& other : {fs::path(L"\\\\.\\NUL"), dir.path()}) {
    auto refused = read_regular_file(other, 100);
    ASSERT_FALSE(refused.has_value()) << other;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Io) << other;
    EXPECT_FALSE(is_file_too_large(refused.error())) << other;
  }
}

TEST(WindowsFiles, creating_a_new_file_leaves_a_file_already_there_alone) {
  qhv::test::TempDir dir;
  const fs::path path = dir.path() / L"\u65b0.txt";  // 新.txt
  {
    // The enclosing braces end the handle's life, so the file is closed before it is created again
    // and reopened below.
    auto made = File::create_new(path);
    ASSERT_TRUE(made.has_value()) << made.error().debug();
    ASSERT_TRUE(made->has_value());
    ASSERT_TRUE((*made)->write_all("made").has_value());
  }
  auto again = File::create_new(path);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  // A name already taken is not an error here: the call succeeds with an empty optional. A missing
  // parent folder, tried further down, is an error.
  EXPECT_FALSE(again->has_value());
  auto in = File::open(path, FileMode::Read);
  ASSERT_TRUE(in.has_value());
  // Still the four bytes of "made", so the second attempt did not truncate the file.
  EXPECT_EQ(in->size().value(), 4u);
  auto nowhere = File::create_new(dir.path() / "no-folder" / "f.txt");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().kind(), ErrorKind::Io);
}

TEST(WindowsFiles, positioned_reads_leave_the_reading_position_alone) {
  qhv::test::TempDir dir;
  const fs::path path = dir.path() / L"\u6570\u636e.bin";
  ASSERT_TRUE(write_file_durably(path, "hello, world").has_value());
  auto in = File::open(path, FileMode::ReadSequential);
  ASSERT_TRUE(in.has_value()) << in.error().text();
  EXPECT_EQ(in->size().value(), 12u);
  std::array<std::byte, 5> piece{};
  // Copies the first n bytes of piece. The buffer is reused by each read, so the text is taken
  // right after the call it belongs to.
  const auto text = [&](std::size_t n) { return std::string(reinterpret_cast<const char*>(piece.data()), n); };
  ASSERT_EQ(in->read(std::span(piece).first(3)).value(), 3u);
  EXPECT_EQ(text(3), "hel");
  // Offset 7 in the 12-byte "hello, world" leaves exactly five bytes, "world". At 10 only two
  // remain, and at 50, past the end, the result is 0 and not an error.
  EXPECT_EQ(in->read_at(7, piece).value(), 5u);
  EXPECT_EQ(text(5), "world");
  EXPECT_EQ(in->read_at(10, piece).value(), 2u);  // short only at the end
  EXPECT_EQ(in->read_at(50, piece).value(), 0u);
  // The first read stopped at 3, so this one returns bytes 3 to 7, "lo, w". On Windows a ReadFile
  // given an offset also moves the position of a synchronous handle, so the implementation has to
  // make up for that.
  ASSERT_EQ(in->read(piece).value(), 5u);  // goes on where it stopped
  EXPECT_EQ(text(5), "lo, w");
  ASSERT_TRUE(in->close().has_value());
  EXPECT_TRUE(in->close().has_value());  // a second close does nothing
}

TEST(WindowsFiles, failures_carry_the_systems_reason) {
  qhv::test::TempDir dir;
  auto missing = File::open(dir.path() / "none", FileMode::Read);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), win::win32_error(ERROR_FILE_NOT_FOUND).text());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  // Windows answers an attempt to open a folder as a file with "access denied", not with a code
  // that speaks of folders.
  auto folder = File::open(dir.path(), FileMode::WriteTruncate);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text(), win::win32_error(ERROR_ACCESS_DENIED).text());
}

TEST(WindowsFiles, paths_longer_than_max_path_work_throughout) {
  qhv::test::TempDir dir;
  fs::path deep = dir.path();
  // Twelve levels of 24 characters and a separator add 300 characters to the temporary path, more
  // than MAX_PATH (260). Each level repeats its own character, counting up from U+4E00.
  for (int i = 0; i < 12; ++i) deep /= std::wstring(24, static_cast<wchar_t>(L'\u4e00' + i));
  ASSERT_GT(deep.native().size(), static_cast<std::size_t>(MAX_PATH));
  const auto files = make_system_file_system();
  ASSERT_TRUE(files->create_folders(deep).has_value());
  ASSERT_TRUE(files->create_folders(deep).has_value());  // existing folders are fine
  const fs::path file = deep / L"\u5b58\u6863.sav";
  ASSERT_TRUE(files->write_new(file, "save").has_value());
  EXPECT_EQ(files->read_all(file).value(), "save");
  auto canonical = files->canonical(file);
  ASSERT_TRUE(canonical.has_value()) << canonical.error().text();
  EXPECT_EQ(canonical->filename(), file.filename());
  // Names the first level, the one made with i = 0, so the whole chain beneath it goes in one
  // call, including paths too long for MAX_PATH.
  ASSERT_TRUE(files->remove_tree(dir.path() / std::wstring(24, L'\u4e00')).has_value());
  auto gone = files->attributes(file, Links::DoNotFollow);
  ASSERT_TRUE(gone.has_value()) << gone.error().text();
  // An entry whose parent folders are gone too counts as absent, not as a failure.
  EXPECT_EQ(*gone, std::nullopt);
}

TEST(WindowsFileSystem, attributes_tell_absent_entries_folders_and_the_read_only_flag) {
  qhv::test::TempDir dir;
  const auto files = make_system_file_system();
  const fs::path file = dir.path() / L"\u53ea\u8bfb.ini";
  ASSERT_TRUE(files->write_new(file, "x").has_value());
  // Windows does not delete a read-only file by default, so the flag is cleared again at the end
  // of the test to let the temporary folder be removed.
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const struct {
    fs::path path;
    std::optional<EntryAttributes> expected;
  } cases[] = {
      {file, EntryAttributes{EntryType::File, true}},
      {dir.path(), EntryAttributes{EntryType::Folder, false}},
      {dir.path() / "absent", std::nullopt},
      {dir.path() / "absent" / "below", std::nullopt},  // ERROR_PATH_NOT_FOUND
  };
  for (const auto& c : cases) {
    // Absence is a successful answer without a value, whether the last name or a folder on the way
    // is missing; Windows uses different codes for the two.
    auto got = files->attributes(c.path, Links::DoNotFollow);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, c.expected) << win::path_text(c.path);
  }
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFileSystem, write_new_never_replaces_and_keep_copy_keeps_the_original) {
  qhv::test::TempDir dir;
  const auto files = make_system_file_system();
  const fs::path original = dir.path() / L"\u914d\u7f6e.ini";
  const fs::path copy = dir.path() / L"\u5907\u4efd.ini";
  ASSERT_TRUE(files->write_new(original, "v1").has_value());
  // The refusal is an error here, unlike File::create_new, which reports a taken name as an empty
  // optional.
  auto again = files->write_new(original, "v2");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), win::win32_error(ERROR_FILE_EXISTS).text());
  EXPECT_EQ(files->read_all(original).value(), "v1");
  ASSERT_TRUE(files->keep_copy(original, copy).has_value());
  // The original is replaced by a new file; the copy keeps the old content.
  ASSERT_TRUE(write_file_durably(dir.path() / "next", "v3").has_value());
  // The replacement puts another file under the original's name and does not write into the old
  // one. The copy therefore keeps "v1" even if it shared its storage with the original.
  ASSERT_TRUE(files->replace(dir.path() / "next", original).has_value());
  EXPECT_EQ(files->read_all(copy).value(), "v1");
  EXPECT_EQ(files->read_all(original).value(), "v3");
  EXPECT_FALSE(files->keep_copy(original, copy).has_value());  // the copy exists
}

TEST(WindowsFileSystem, lists_and_removes_entries) {
  qhv::test::TempDir dir;
  const auto files = make_system_file_system();
  ASSERT_TRUE(files->create_folders(dir.path() / L"\u5b50" / "inner").has_value());
  ASSERT_TRUE(files->write_new(dir.path() / L"\u5b50" / "inner" / "f", "x").has_value());
  ASSERT_TRUE(files->write_new(dir.path() / "top.txt", "x").has_value());
  // Only direct children are listed, so "inner" and "f" do not appear.
  auto listed = files->list(dir.path());
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(win::path_text(p.filename()));
  // Sorted because the listing's order is not part of what is tested. Strings compare as unsigned
  // bytes, which puts the ASCII name before the Chinese one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"top.txt", "子"}));
  // remove takes a single entry and fails on a folder with contents; remove_tree is the one that
  // descends. An absent path is fine for remove_tree but an error for list.
  EXPECT_FALSE(files->remove(dir.path() / L"\u5b50").has_value());  // not empty
  ASSERT_TRUE(files->remove(dir.path() / "top.txt").has_value());
  ASSERT_TRUE(files->remove_tree(dir.path() / L"\u5b50").has_value());
  ASSERT_TRUE(files->remove_tree(dir.path() / "absent").has_value());
  EXPECT_TRUE(files->list(dir.path()).value().empty());
  auto missing = files->list(dir.path() / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(WindowsFileSystem, tree_removal_removes_a_folder_link_and_never_what_it_points_to) {
  qhv::test::TempDir dir;
  const auto files = make_system_file_system();
  const fs::path outside = dir.path() / L"\u5916\u9762";
  const fs::path tree = dir.path() / "tree";
  ASSERT_TRUE(files->create_folders(outside).has_value());
  ASSERT_TRUE(files->write_new(outside / "keep.txt", "keep").has_value());
  ASSERT_TRUE(files->create_folders(tree).has_value());
  const fs::path link = tree / "link";
  QHV_MAKE_LINK(outside, link);  // a symbolic link, or a junction
  // The same path gives two answers: unfollowed it is a link, followed it is the folder behind it.
  // Tree removal depends on the first, since a walk that saw a folder here would go in and delete
  // keep.txt.
  EXPECT_EQ(files->attributes(link, Links::DoNotFollow).value(), (EntryAttributes{EntryType::Link, false}));
  EXPECT_EQ(files->attributes(link, Links::Follow).value(), (EntryAttributes{EntryType::Folder, false}));
  ASSERT_TRUE(files->remove_tree(tree).has_value());
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(qhv::test::read_text(outside / "keep.txt"), "keep");
}

TEST(WindowsFiles, canonical_paths_resolve_dots_without_the_long_path_prefix) {
  qhv::test::TempDir dir;
  const fs::path folder = dir.path() / L"\u6e38\u620f";
  fs::create_directory(folder);
  // The path leaves the folder and comes back, then ends in "."; unresolved, its last component
  // would not be the folder's name.
  auto canonical = canonical_path(folder / ".." / L"\u6e38\u620f" / ".");
  ASSERT_TRUE(canonical.has_value()) << canonical.error().text();
  EXPECT_FALSE(canonical->native().starts_with(L"\\\\?\\")) << win::path_text(*canonical);
  EXPECT_EQ(canonical->filename(), L"\u6e38\u620f");
  // Compares the identity of the two entries and not their spelling, so a temporary path given in
  // short or differently cased form still matches.
  EXPECT_TRUE(fs::equivalent(*canonical, folder));
  // Resolving needs an existing entry, so an absent path fails with the system's reason and is not
  // merely tidied as text.
  auto missing = canonical_path(dir.path() / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), win::win32_error(ERROR_FILE_NOT_FOUND).text());
}

}  // namespace
}  // namespace qhv::platform
