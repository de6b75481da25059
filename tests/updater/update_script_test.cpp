// The helper script's bytes, the quoting, the installer's file name and the paths the script
// refuses to hold.
#include <gtest/gtest.h>

#include "core/paths.h"
#include "support/ill_formed_name.h"
#include "updater/update_script.h"

namespace qhv::updater {
namespace {

// The UTF-16LE bytes of ASCII text, for expectations written as text.
std::string wide(std::string_view ascii) {
  // Each ASCII character becomes its own byte followed by a zero byte, so "A" gives 41 00. This
  // holds only for ASCII, so other characters are spelled out as bytes where they are needed.
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The script waits 1000 ms, runs the installer silently and hidden, and waits for it to end
// because of the True. After another 500 ms it starts the launcher in a normal window without
// waiting. In VBScript a doubled quote inside a string is one quote, so both paths reach the shell
// quoted.
TEST(UpdateScript, exe_script_is_five_crlf_lines_in_utf16le_after_the_mark) {
  const std::string bytes = utf16le_with_bom(update_script_text(
      {R"(C:\Users\p\AppData\Local\Temp\qhv-cn-launcher-update\Setup-1.2.exe)", R"(C:\Games\QHV\launcher.exe)", {}}));
  const std::string expected =
      "\xFF\xFE" +
      wide("Dim sh : Set sh = CreateObject(\"WScript.Shell\")\r\n"
           "WScript.Sleep 1000\r\n"
           "sh.Run \"\"\"C:\\Users\\p\\AppData\\Local\\Temp\\qhv-cn-launcher-update\\Setup-1.2.exe\"\" /S\", 0, True\r\n"
           "WScript.Sleep 500\r\n"
           "sh.Run \"\"\"C:\\Games\\QHV\\launcher.exe\"\"\", 1, False\r\n");
  EXPECT_EQ(bytes, expected);
  // The last line also ends in CR LF. The length is given because the literal contains zero bytes,
  // at which a plain conversion would stop.
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x0D\x00\x0A\x00", 4));
}

TEST(UpdateScript, msi_script_runs_msiexec_from_the_system_folder_unattended) {
  // The third value selects the msiexec form: the package follows /i, and both paths have their
  // own quotes so that blanks cannot split them.
  const std::string bytes = utf16le_with_bom(
      update_script_text({R"(C:\T\setup.msi)", R"(C:\Q\l.exe)", R"(C:\Windows\System32\msiexec.exe)"}));
  const std::string expected =
      "\xFF\xFE" + wide("Dim sh : Set sh = CreateObject(\"WScript.Shell\")\r\n"
                        "WScript.Sleep 1000\r\n"
                        "sh.Run \"\"\"C:\\Windows\\System32\\msiexec.exe\"\" /i \"\"C:\\T\\setup.msi\"\" "
                        "/passive /norestart\", 0, True\r\n"
                        "WScript.Sleep 500\r\n"
                        "sh.Run \"\"\"C:\\Q\\l.exe\"\"\", 1, False\r\n");
  EXPECT_EQ(bytes, expected);
}

TEST(UpdateScript, chinese_path_is_written_as_utf16_code_units) {
  // "更新" is U+66F4 U+65B0; "𠀀" (U+20000) takes a surrogate pair.
  const std::string bytes = utf16le_with_bom(update_script_text({"C:\\更新\\𠀀.exe", "C:\\l.exe", {}}));
  // The low byte comes first, so U+66F4 is F4 66. For U+20000, subtracting 10000 hex leaves 10000
  // hex; its upper ten bits give D840 and its lower ten DC00, written as 40 D8 00 DC.
  const std::string line3 = wide("sh.Run \"\"\"C:\\") + std::string("\xF4\x66\xB0\x65", 4) + wide("\\") +
                            std::string("\x40\xD8\x00\xDC", 4) + wide(".exe\"\" /S\", 0, True\r\n");
  EXPECT_NE(bytes.find(line3), std::string::npos);
}

TEST(UpdateScript, vbs_quote_doubles_every_double_quote_and_nothing_else) {
  // The function adds no quotes around the text; the script's own literal supplies them. Two
  // quotes become four, and apostrophes and backslashes stay as they are.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"a\"b", "a\"\"b"}, {"plain", "plain"}, {"", ""}, {"\"\"", "\"\"\"\""}, {"C:\\x 'y'", "C:\\x 'y'"},
  };
  for (const auto& c : cases) EXPECT_EQ(vbs_quote(c.in), c.out) << c.in;
}

TEST(UpdateScript, installer_file_name_is_one_plain_name_or_the_default) {
  // The name is what follows the last slash and must end in lower-case .exe or .msi. A query,
  // backslash, colon, percent sign, blank or non-ASCII character gives the default name, which
  // keeps an .msi ending. Windows device names count up to the first dot and in any case, so
  // nul.setup.msi is replaced, while CONSOLE.exe is not.
  const struct {
    std::string_view url, name;
  } cases[] = {
      {"https://h/files/Setup-1.2.exe", "Setup-1.2.exe"},
      {"https://h/files/setup.msi", "setup.msi"},
      {"https://h/download?id=5", "QHV-CN-Launcher-setup.exe"},
      {"https://h/files/", "QHV-CN-Launcher-setup.exe"},
      {"https://h/files/SETUP.EXE", "QHV-CN-Launcher-setup.exe"},
      {"https://h/files/.exe", ".exe"},
      {"Setup.exe", "Setup.exe"},
      {"https://h/a.exe?x=1", "QHV-CN-Launcher-setup.exe"},
      {"https://h/get?f=a.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/..\\..\\evil.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/C:evil.msi", "QHV-CN-Launcher-setup.msi"},
      {"https://h/100%25.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/安装.msi", "QHV-CN-Launcher-setup.msi"},
      {"https://h/a b.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/CON.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/nul.setup.msi", "QHV-CN-Launcher-setup.msi"},
      {"https://h/Com1.exe", "QHV-CN-Launcher-setup.exe"},
      {"https://h/lpt9.msi", "QHV-CN-Launcher-setup.msi"},
      {"https://h/COM0.exe", "COM0.exe"},
      {"https://h/CONSOLE.exe", "CONSOLE.exe"},
      {"https://h/..exe", "..exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_file_name(c.url), c.name) << c.url;
}

TEST(UpdateScript, paths_the_script_cannot_hold_safely_are_refused) {
  // Percent signs are refused because the shell's Run expands %TEMP% and the like even inside
  // quotes. A double quote would end the quoted path, and control characters are refused too, tab
  // and 7F included. The last literal is split so that the b is not read as part of the hex
  // escape.
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {"/tmp/qhv-cn-launcher-update/Setup.exe", true},
      {"/tmp/更新/Setup.exe", true},
      {"/tmp/it's here/Setup.exe", true},
      {"/tmp/%TEMP%/Setup.exe", false},
      {"/tmp/a\"b/Setup.exe", false},
      {"/tmp/a\nb/Setup.exe", false},
      {"/tmp/a\tb/Setup.exe", false},
      {"/tmp/a\x7F" "b/Setup.exe", false},
  };
  for (const auto& c : cases) {
    auto text = scriptable_path_text(path_from_utf8(c.path));
    EXPECT_EQ(text.has_value(), c.ok) << c.path;
    if (text) {
      // An accepted path comes back unchanged, with no escaping; doubling quotes is left to
      // vbs_quote.
      EXPECT_EQ(*text, c.path);
    } else {
      EXPECT_EQ(text.error().kind(), ErrorKind::Other);
      EXPECT_TRUE(text.error().display().starts_with("写入更新助手脚本失败: 路径含有脚本无法安全表示的字符: "))
          << text.error().display();
    }
  }
  // A path with no exact text form.
  const std::filesystem::path broken = std::filesystem::path("/tmp") / test::ill_formed_name() / "Setup.exe";
  // Any text made from such a name would be inexact and could point the script at another file, so
  // it is refused with the same message.
  auto text = scriptable_path_text(broken);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().display().starts_with("写入更新助手脚本失败: 路径含有脚本无法安全表示的字符: "))
      << text.error().display();
}

}  // namespace
}  // namespace qhv::updater
