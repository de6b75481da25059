#include <gtest/gtest.h>

#include "platform/windows/text_windows.h"
#include "windows_test_support.h"

namespace qhv::platform::win {
namespace {

TEST(WindowsText, well_formed_text_round_trips_through_utf16) {
  const std::pair<std::string_view, std::wstring_view> cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"C:\\游戏\\启动器", L"C:\\\u6e38\u620f\\\u542f\u52a8\u5668"},
      {"\xF0\x9F\x8E\xAE 手柄", L"\U0001F3AE \u624b\u67c4"},  // outside the BMP: a surrogate pair
  };
  for (auto [utf8, utf16] : cases) {
    EXPECT_EQ(widen(utf8), utf16) << utf8;
    EXPECT_EQ(widen_exact(utf8), std::wstring(utf16)) << utf8;
    EXPECT_EQ(narrow(utf16), utf8) << utf8;
    EXPECT_EQ(narrow_exact(utf16), std::string(utf8)) << utf8;
  }
}

TEST(WindowsText, ill_formed_utf8_reads_as_replacement_characters_and_nothing_is_cut) {
  const std::pair<std::string_view, std::wstring_view> cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xE4\xB8", L"\uFFFD"},                   // cut short at the end
      {"\xE4\xB8" "x\xE4\xB8\xAD", L"\uFFFDx\u4e2d"},  // cut short in the middle
      {"\xC0\xAF", L"\uFFFD\uFFFD"},             // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (auto [utf8, utf16] : cases) {
    EXPECT_EQ(widen(utf8), utf16);
    EXPECT_EQ(widen_exact(utf8), std::nullopt);
  }
}

TEST(WindowsText, unpaired_surrogates_read_as_replacement_characters) {
  const std::pair<std::wstring, std::string_view> cases[] = {
      {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\xEF\xBF\xBD" "b"},
      {std::wstring{wchar_t(0xDC00)}, "\xEF\xBF\xBD"},
      {std::wstring{L'x', wchar_t(0xD83C)}, "x\xEF\xBF\xBD"},
  };
  for (const auto& [utf16, utf8] : cases) {
    EXPECT_EQ(narrow(utf16), utf8);
    EXPECT_EQ(narrow_exact(utf16), std::nullopt);
  }
}

TEST(WindowsText, system_errors_carry_the_systems_own_words_and_code) {
  const LauncherError e = win32_error(ERROR_ACCESS_DENIED);
  EXPECT_EQ(e.kind(), ErrorKind::Io);
  EXPECT_EQ(e.text(), system_text(ERROR_ACCESS_DENIED) + " (os error 5)");
  EXPECT_FALSE(system_text(ERROR_ACCESS_DENIED).empty());
  EXPECT_NE(system_text(ERROR_ACCESS_DENIED).back(), '\n');
  EXPECT_NE(system_text(ERROR_ACCESS_DENIED), system_text(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsText, long_absolute_paths_get_the_long_path_prefix) {
  const std::wstring folder = L"C:/games/" + std::wstring(300, L'\u6e38');
  EXPECT_EQ(file_path(folder), L"\\\\?\\C:\\games\\" + std::wstring(300, L'\u6e38'));
  EXPECT_EQ(file_path(L"\\\\server\\share\\" + std::wstring(300, L'x')),
            L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x'));
  EXPECT_EQ(file_path(L"C:/short/path"), L"C:/short/path");
  EXPECT_EQ(file_path(std::wstring(300, L'r')), std::wstring(300, L'r'));  // relative: left alone
}

TEST(WindowsText, paths_become_utf8_text_and_back) {
  const std::filesystem::path path(L"C:\\\u5b58\u6863\\\u914d\u7f6e.ini");
  EXPECT_EQ(path_text(path), "C:\\存档\\配置.ini");
  EXPECT_EQ(path_from_text("C:\\存档\\配置.ini"), path);
}

}  // namespace
}  // namespace qhv::platform::win
