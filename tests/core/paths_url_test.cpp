/*
 * Checks the text rules for channel names, paths, folder names, URL hosts, IP addresses and
 * Unicode. The tests are mostly tables that pair an input with its one expected result, and for
 * the functions that refuse input a missing optional or false stands for the refusal. The path
 * tests build on each other: the rules for a single folder name come first, and the relative path
 * rule then applies the same limits to each component. No test touches the disk or the network.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "core/unicode.h"
#include "core/url.h"

namespace qhv {
namespace {

TEST(NormalizeChannel, upper_cases_fully_and_reads_live_game_as_live) {
  // Only the whole name live_game, in any case, becomes LIVE; live_game2 is merely upper-cased.
  // Surrounding spaces are kept. Full case mapping may lengthen the text, as ß turning into SS
  // shows.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"live", "LIVE"},     {"LIVE", "LIVE"},     {"live_game", "LIVE"}, {"Live_Game", "LIVE"},
      {"pts", "PTS"},       {"", ""},             {" live", " LIVE"},    {"straße", "STRASSE"},
      {"live_game2", "LIVE_GAME2"}, {"ǆ", "Ǆ"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_channel(in), out) << in;
}

TEST(UserDataPath, recognised_in_any_case_separator_and_spelling) {
  // Case, backslashes, doubled slashes and single dots are evened out before the marker is looked
  // for, and folders in front of it do not matter. platform/cfg alone does not count, since the
  // marker goes on to user.
  const std::pair<std::string_view, bool> cases[] = {
      {"platform/cfg/user/settings.cfg", true},
      {"Game\\Platform\\CFG\\User\\a.cfg", true},
      {"platform/screenshots/1.png", true},
      {"x/platform/logs", true},
      {"platform/./cfg/user/x", true},
      {"platform//cfg//user/x", true},
      {"platform/cfg/users.txt", true},  // the marker matches inside a longer name too
      {"platform/cfg/usr/x", false},
      {"platform/cfg", false},
      {"data/platform.pak", false},
      {"", false},
  };
  for (auto [path, expected] : cases) EXPECT_EQ(is_user_data_path(path), expected) << path;
}

TEST(PathToSlashString, turns_backslashes_only) {
  // Dots, doubled slashes and trailing spaces survive, so the result is still not normalized and
  // must not be taken for a checked path. A byte that is not UTF-8 comes out as the replacement
  // character.
  EXPECT_EQ(path_to_slash_string(std::string_view("\\\\server\\share\\a")), "//server/share/a");
  EXPECT_EQ(path_to_slash_string(std::string_view("C:\\Games\\..\\x")), "C:/Games/../x");
  EXPECT_EQ(path_to_slash_string(std::string_view("a//b/./c ")), "a//b/./c ");
  EXPECT_EQ(path_to_slash_string(path_from_utf8("/tmp/\xff.bin")), "/tmp/\xEF\xBF\xBD.bin");
}

TEST(PlainFolderName, refuses_anything_that_is_not_one_name) {
  for (std::string_view ok : {"LIVE", "live game", "频道", "a.b"}) {
    EXPECT_TRUE(is_plain_folder_name(ok)) << ok;
  }
  // The NUL row needs its explicit length of 3: built from the bare literal, the view would end
  // after "a" and pass as a good name.
  const std::string_view bad_names[] = {"", ".", "..", "a/b", "a\\b", "C:", std::string_view("a\0b", 3), "\t"};
  for (std::string_view bad : bad_names) {
    EXPECT_FALSE(is_plain_folder_name(bad)) << bad;
  }
}

TEST(PlainFolderName, refuses_names_windows_rewrites_or_reserves) {
  // Near misses of the reserved device names stay allowed: the number after COM or LPT has to be a
  // single digit from 1 to 9, so COM10 and LPT0 are ordinary names. A leading dot or space is
  // fine, a trailing one is not.
  for (std::string_view ok : {"CONSOLE", "con1", "COM10", "LPT0", "nul_", "aux-x", "PRNT.txt",
                              "LIVE .x", ".hidden", " lead"}) {
    EXPECT_TRUE(is_plain_folder_name(ok)) << ok;
  }
  // The part before the first dot decides, in any case and without its trailing spaces, so "Com1
  // .log" is as reserved as COM1. The superscript digits ¹ and ³, written here as UTF-8 bytes,
  // count as digits too.
  for (std::string_view bad : {"CON", "con", "Prn", "aux", "NUL", "nul.txt", "NUL.tar.gz",
                               "com1", "COM9", "Lpt5", "lpt9.log", "Com1 .log", "CON ",
                               "COM\xC2\xB9", "lpt\xC2\xB3.dat", "LIVE ", "LIVE.", "a...",
                               ". .", "x. "}) {
    EXPECT_FALSE(is_plain_folder_name(bad)) << bad;
  }
}

TEST(SafeRelativePath, one_rule_for_every_path_from_outside) {
  using namespace std::string_literals;
  struct Case {
    std::string path;
    std::optional<std::string> refuse_dot_dot;   // components joined by "/"; none = refused
    // Here a ".." may take back an earlier component but not climb above the start: a/../b leaves
    // b, while a/../../b is refused.
    std::optional<std::string> resolve_inside;
  };
  const Case cases[] = {
      {"paks\\Win64\\a.pak", "paks/Win64/a.pak", "paks/Win64/a.pak"},
      {"./a//b", "a/b", "a/b"},
      {"a/../b", std::nullopt, "b"},
      {"../b", std::nullopt, std::nullopt},
      {"a/../../b", std::nullopt, std::nullopt},
      {"/etc/passwd", std::nullopt, std::nullopt},
      {"\\\\server\\share", std::nullopt, std::nullopt},
      {"C:\\x", std::nullopt, std::nullopt},
      {"a/b:c", std::nullopt, std::nullopt},
      {"a\0b"s, std::nullopt, std::nullopt},
      {"bin/CON", std::nullopt, std::nullopt},
      {"bin/aux.dll", std::nullopt, std::nullopt},
      {"COM1/x", std::nullopt, std::nullopt},
      {"a/b./c", std::nullopt, std::nullopt},
      {"a/b /c", std::nullopt, std::nullopt},
      {"a/.../c", std::nullopt, std::nullopt},
      {"con/../x", std::nullopt, std::nullopt},  // checked before it is resolved away
      {"./", "", ""},
      {"", "", ""},
  };
  // Keeps a refused path apart from one that has no components left: the first stays without a
  // value, the second becomes an empty string.
  auto joined = [](const std::optional<std::vector<std::string_view>>& parts)
      -> std::optional<std::string> {
    if (!parts) return std::nullopt;
    std::string out;
    for (auto p : *parts) out += (out.empty() ? "" : "/") + std::string(p);
    return out;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(joined(safe_relative_components(c.path)), c.refuse_dot_dot) << c.path;
    EXPECT_EQ(joined(safe_relative_components(c.path, DotDot::ResolveInside)), c.resolve_inside)
        << c.path;
    // Stricter than the component list: "" and "./" split without error but name nothing, so they
    // do not count as a safe path.
    EXPECT_EQ(is_safe_relative_path(c.path), c.refuse_dot_dot && !c.refuse_dot_dot->empty())
        << c.path;
  }
}

TEST(SpecialUrlHost, parses_like_a_browser) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://Mirror.Example.com:8443/a/b?x#y", "mirror.example.com"},
      {"http://user:pw@host.example/", "host.example"},
      {"https://host.example:", "host.example"},
      {"http:\\\\host.example\\x", "host.example"},
      {"https://[2001:DB8::1]:443/", "[2001:db8::1]"},
      {"http://127.0.0.1/", "127.0.0.1"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://0300.0250.0.1/", "192.168.0.1"},
      {"http://256.0.0.1/", std::nullopt},
      {"https://bücher.example/", "xn--bcher-kva.example"},
      {"http://", std::nullopt},
      {"https:///path", "path"},  // extra slashes are skipped
      {"http://host:99999/", std::nullopt},
      {"http://host:12a/", std::nullopt},
      {"http://ho st/", std::nullopt},
      {"http://a<b/", std::nullopt},
      {"ftp://host/", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(special_url_host(url), host) << url;
}

TEST(StrictIpText, only_the_plain_forms_count_alike_on_every_system) {
  // Exactly four decimal numbers from 0 to 255, without leading zeros, ports or spaces. Short and
  // hexadecimal forms are refused here, although the URL parser above reads numeric hosts more
  // loosely.
  const std::vector<std::pair<std::string_view, bool>> v4 = {
      {"127.0.0.1", true},       {"0.0.0.0", true},         {"255.255.255.255", true},
      {"10.1.2.3", true},        {"127.0.0.1:80", false},   {"256.0.0.1", false},
      {"01.2.3.4", false},       {"127.1", false},          {"1.2.3.4.5", false},
      {"0x7f.0.0.1", false},     {"1.2.3.", false},         {" 1.2.3.4", false},
      {"1.2.3.4 ", false},       {"", false},               {"1..2.3", false},
      {"1234.1.1.1", false},
  };
  for (const auto& [text, strict] : v4) EXPECT_EQ(is_strict_ipv4_text(text), strict) << text;
  // Brackets and ports belong to URLs and are refused. A zone after the percent sign may be a
  // number or a name, but it must not be empty or hold a space.
  const std::vector<std::pair<std::string_view, bool>> v6 = {
      {"::1", true},         {"2001:db8::1", true},      {"::ffff:1.2.3.4", true},
      {"fe80::1%3", true},   {"fe80::1%eth0", true},     {"[::1]", false},
      {"[::1]:80", false},   {"::1]:80", false},         {"fe80::1%", false},
      {"fe80::1%a b", false}, {"1::2::3", false},        {"127.0.0.1", false},
      {"", false},
  };
  for (const auto& [text, strict] : v6) EXPECT_EQ(is_strict_ipv6_text(text), strict) << text;
}

TEST(FormUrlencode, encodes_a_query_value) {
  // A space becomes a plus as in form data, not %20. Text outside ASCII is encoded byte by byte,
  // so each of the two Chinese characters yields three escapes.
  EXPECT_EQ(form_urlencode("1.2 beta"), "1.2+beta");
  EXPECT_EQ(form_urlencode("a&b=c/d"), "a%26b%3Dc%2Fd");
  EXPECT_EQ(form_urlencode("版本"), "%E7%89%88%E6%9C%AC");
  EXPECT_EQ(form_urlencode("A-z_0.9*"), "A-z_0.9*");
}

TEST(Unicode, ill_formed_utf8_becomes_replacement_characters) {
  EXPECT_EQ(sanitize_utf8("ok"), "ok");
  // C3 opens a two-byte sequence, but the bracket cannot continue it. Only the C3 is replaced, and
  // the bracket is kept as a character of its own.
  EXPECT_EQ(sanitize_utf8("a\xC3(b"), "a\xEF\xBF\xBD(b");
  // These three bytes would encode a surrogate, which UTF-8 forbids. A0 may not follow ED, so no
  // two of them belong together and each gets its own replacement character.
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_lower_full("LIVE_GAME"), "live_game");
  EXPECT_EQ(to_lower_full("ÄÖÜ Ǆ İ"), "äöü ǆ i\xCC\x87");  // İ lowers to i + combining dot
  EXPECT_EQ(to_upper_full("straße ǆ"), "STRASSE Ǆ");
  EXPECT_TRUE(ascii_iequals("LIVE", "live"));
  EXPECT_FALSE(ascii_iequals("LIVE", "liv"));
}

}  // namespace
}  // namespace qhv
