/*
 * Pins the texts and fields that callers of LauncherError see: the kind name, the display text,
 * the JSON form, the debug form and the system error code. Most tests build an error with one of
 * its factory functions and compare what the accessors return with exact strings, so a change of
 * wording, spacing or escaping shows up as a failure. The later tests cover the plumbing around
 * the type: Result with its try macros, and error_of, which turns a caught exception into an error
 * of kind other.
 */
#include "core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <stdexcept>
#include <nlohmann/json.hpp>

namespace qhv {
namespace {

struct DisplayCase {
  LauncherError error;
  std::string kind;
  std::string display;
};

TEST(LauncherError, display_texts_and_kinds_of_every_variant) {
  // The prefix belongs to the kind and stays even when the payload is empty, so http("") still
  // ends in a colon and a space. Two rows differ from the rest: verification shows the path
  // without its two digests, and other shows its payload with no prefix.
  const std::vector<DisplayCase> cases = {
      {LauncherError::io_message("disk gone"), "io", "IO 错误: disk gone"},
      {LauncherError::http(""), "http", "网络错误: "},
      {LauncherError::manifest("bad"), "manifest", "清单错误: bad"},
      {LauncherError::verification("a/b.pak", "aa", "bb"), "verification", "校验失败: a/b.pak"},
      {LauncherError::settings("x"), "settings", "设置错误: x"},
      {LauncherError::invalid_path("p"), "invalid_path", "路径无效: p"},
      {LauncherError::cancelled(), "cancelled", "已取消"},
      {LauncherError::not_found("f"), "not_found", "未找到: f"},
      {LauncherError::other("纯文本"), "other", "纯文本"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind_name(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
    // ordered_json keeps kind ahead of message and dump() adds no whitespace, so this compares the
    // exact bytes, Chinese text included, and not just the same members.
    EXPECT_EQ(c.error.to_json_text(),
              nlohmann::ordered_json({{"kind", c.kind}, {"message", c.display}}).dump());
  }
}

TEST(LauncherError, cancelled_serializes_exactly) {
  EXPECT_EQ(LauncherError::cancelled().to_json_text(), R"({"kind":"cancelled","message":"已取消"})");
}

TEST(LauncherError, io_errors_carry_the_system_text) {
  auto e = LauncherError::io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(e.display(), "IO 错误: No such file or directory (os error 2)");
  EXPECT_EQ(e.os_code(), ENOENT);
  EXPECT_EQ(e.debug(), R"(Io(Os { code: 2, message: "No such file or directory" }))");
}

struct WindowsCodeCase {
  LauncherError error;
  std::string display;
  // HRESULTs keep their bit pattern in this signed field: 0x80004005 is above the largest int, so
  // the cast makes it negative and the test compares it in that form.
  int os_code;
};

TEST(LauncherError, windows_codes_read_as_their_system_texts_on_every_host) {
  // Win32 codes are printed in decimal and HRESULTs as eight hex digits. A code with no known text
  // still keeps its number, as 99999 does. The expected texts are fixed English, so the result
  // must not depend on the language or the system of the host.
  const std::vector<WindowsCodeCase> cases = {
      {LauncherError::io_win32(2), "IO 错误: The system cannot find the file specified. (os error 2)", 2},
      {LauncherError::io_win32(5), "IO 错误: Access is denied. (os error 5)", 5},
      {LauncherError::io_win32(32),
       "IO 错误: The process cannot access the file because it is being used by another process. (os error 32)",
       32},
      {LauncherError::io_win32(112), "IO 错误: There is not enough space on the disk. (os error 112)", 112},
      {LauncherError::io_win32(99999), "IO 错误: Unknown error (os error 99999)", 99999},
      {LauncherError::io_hresult(static_cast<std::int32_t>(0x80004005)),
       "IO 错误: Unspecified error (os error 0x80004005)", static_cast<std::int32_t>(0x80004005)},
      {LauncherError::io_hresult(static_cast<std::int32_t>(0x80004002)),
       "IO 错误: No such interface supported (os error 0x80004002)", static_cast<std::int32_t>(0x80004002)},
      // An HRESULT that wraps a Win32 code (facility 7) reads as that code.
      {LauncherError::io_hresult(static_cast<std::int32_t>(0x80070005)),
       "IO 错误: Access is denied. (os error 0x80070005)", static_cast<std::int32_t>(0x80070005)},
      {LauncherError::io_hresult(static_cast<std::int32_t>(0x800704C7)),
       "IO 错误: The operation was canceled by the user. (os error 0x800704C7)",
       static_cast<std::int32_t>(0x800704C7)},
      {LauncherError::io_hresult(static_cast<std::int32_t>(0x8123ABCD)),
       "IO 错误: Unknown error (os error 0x8123ABCD)", static_cast<std::int32_t>(0x8123ABCD)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), ErrorKind::Io);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.os_code(), c.os_code) << c.display;
  }
  EXPECT_EQ(LauncherError::io_win32(5).debug(), R"(Io(Os { code: 5, message: "Access is denied." }))");
}

TEST(LauncherError, debug_form_quotes_and_escapes_payloads) {
  // The debug form escapes quotes, backslashes and newlines but leaves non-ASCII text as it is, so
  // the input's real newline comes out as the two characters \n.
  EXPECT_EQ(LauncherError::http("代理 \"x\"\n").debug(), R"(Http("代理 \"x\"\n"))");
  EXPECT_EQ(LauncherError::cancelled().debug(), "Cancelled");
  EXPECT_EQ(LauncherError::verification("p", "e", "a").debug(),
            R"(Verification { path: "p", expected: "e", actual: "a" })");
  EXPECT_EQ(LauncherError::other("a\\b").debug(), R"(Other("a\\b"))");
}

TEST(LauncherError, verification_digests_stay_out_of_the_page_form) {
  // The page gets only the JSON form, so the digests must be read through their own accessor.
  auto e = LauncherError::verification("game/x.bin", "deadbeef", "cafebabe");
  EXPECT_EQ(e.to_json_text().find("deadbeef"), std::string::npos);
  EXPECT_EQ(e.expected_digest(), "deadbeef");
}

TEST(LauncherError, json_conversion_is_kind_other_with_prefix) {
  auto e = LauncherError::json("syntax error at line 1 column 2");
  EXPECT_EQ(e.kind(), ErrorKind::Other);
  EXPECT_EQ(e.display(), "JSON 解析: syntax error at line 1 column 2");
}

TEST(LauncherError, http_status_is_a_typed_field) {
  // The status is the optional second argument; without it the field is empty and not zero.
  EXPECT_EQ(LauncherError::http("HTTP 503", 503).http_status(), 503);
  EXPECT_FALSE(LauncherError::http("timeout").http_status().has_value());
}

Result<int> half(int x) {
  if (x % 2 != 0) return fail(LauncherError::other("odd"));
  return x / 2;
}

Result<int> quarter(int x) {
  // With 8 the halves are 4 and 2. With 6 the first call gives 3 and the second fails on it, so
  // the error leaves quarter before the return is reached.
  QHV_TRY_ASSIGN(int h, half(x));
  QHV_TRY_ASSIGN(int q, half(h));
  return q;
}

TEST(Result, try_macros_propagate_the_first_error) {
  EXPECT_EQ(quarter(8).value(), 2);
  ASSERT_FALSE(quarter(6).has_value());
  EXPECT_EQ(quarter(6).error().text(), "odd");
}

TEST(ErrorOf, an_exception_becomes_one_error_of_kind_other) {
  // The exception_ptr shares ownership of the thrown object, so it can be stored in the table
  // after the handler has ended.
  const auto thrown = [](auto value) {
    try {
      throw value;
    } catch (...) {
      return std::current_exception();
    }
  };
  // A non-empty context is put before what() with a colon and a space. The unknown text is used
  // only when the thrown value is not a std::exception, such as the int 42.
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string_view context, unknown;
    std::string text;
  } cases[] = {
      {"its what()", thrown(std::runtime_error("boom")), "", "unknown exception", "boom"},
      {"after its context", thrown(std::runtime_error("boom")), "task panicked", "unknown exception",
       "task panicked: boom"},
      {"anything else thrown", thrown(42), "", "unknown exception", "unknown exception"},
      {"anything else, in the caller's words", thrown(42), "", "job ended abnormally", "job ended abnormally"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.error, c.context, c.unknown), LauncherError::other(c.text)) << c.name;
  }
}

}  // namespace
}  // namespace qhv
