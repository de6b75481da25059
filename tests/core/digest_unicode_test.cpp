// Digests, case mapping and host names: one table, the same answers on every system (OpenSSL
// and Debian's ICU on Linux, CNG and the bundled ICU on Windows).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/paths.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "core/url.h"
#include "support/ill_formed_name.h"

namespace qhv {
namespace {

// Checks hashing, case mapping, URL host conversion and path conversion against fixed answers. The
// tests share no state, and most walk a table of inputs. Hashing is compared between the one-call
// function and the incremental object, which is fed with update and read once with finish_hex.
TEST(Sha256, known_digests_in_one_call_and_in_pieces) {
  struct Case {
    std::string input;
    std::string_view hex;
  };
  // The 56-letter input leaves no room in its 64-byte block for the padding and length, so a
  // second block is needed.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input.size() << " bytes";
    Sha256 pieces;
    std::string_view rest = c.input;
    // Piece sizes run 1, 4, 13, 40, 121 and so on, so the cuts fall at uneven places within the
    // 64-byte blocks. For empty input the loop does not run, and the digest is finished without
    // any update.
    for (std::size_t n = 1; !rest.empty(); n = n * 3 + 1) {
      const std::size_t take = std::min(n, rest.size());
      pieces.update(rest.substr(0, take));
      rest.remove_prefix(take);
    }
    EXPECT_EQ(pieces.finish_hex(), c.hex) << c.input.size() << " bytes in pieces";
  }
}

TEST(Sha256, a_moved_digest_carries_what_was_fed) {
  Sha256 first;
  first.update("ab");
  // The move happens in mid-stream: the new object must continue after "ab", and the old one is
  // not used again.
  Sha256 second = std::move(first);
  second.update("c");
  EXPECT_EQ(second.finish_hex(), sha256_hex("abc"));
}

TEST(Unicode, full_case_mapping_table) {
  struct Case {
    std::string_view input;
    std::string_view upper;
    std::string_view lower;
  };
  // Full mapping can change the length: ß becomes SS, and İ lowers to i plus a combining dot. It
  // also depends on context, as the last Σ of a word lowers to ς and the one inside to σ.
  const Case cases[] = {
      {"live_game", "LIVE_GAME", "live_game"},
      {"straße", "STRASSE", "straße"},
      {"ǆ ǅ", "Ǆ Ǆ", "ǆ ǆ"},
      {"ﬁ ŉ", "FI ʼN", "ﬁ ŉ"},
      {"ÄÖÜ İ", "ÄÖÜ İ", "äöü i\xCC\x87"},
      {"ΌΣΟΣ", "ΌΣΟΣ", "όσος"},
      {"中国服 Live", "中国服 LIVE", "中国服 live"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper_full(c.input), c.upper) << c.input;
    EXPECT_EQ(to_lower_full(c.input), c.lower) << c.input;
  }
}

TEST(Unicode, host_names_by_uts46_nontransitional_rules) {
  // Nontransitional rules keep ß as its own letter, so faß does not become fass. Full-width
  // letters and the full-width stop fold to ASCII. A zero-width joiner between Latin letters and
  // an invalid xn-- label give no host at all.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"https://bücher.example/", "xn--bcher-kva.example"},
      {"https://faß.de/", "xn--fa-hia.de"},
      {"https://中国.cn/", "xn--fiqs8s.cn"},
      {"https://例え.テスト/", "xn--r8jz45g.xn--zckzah"},
      {"https://ＥＸＡＭＰＬＥ．com/", "example.com"},
      {"https://Xn--Bcher-Kva.Example/", "xn--bcher-kva.example"},
      {"https://a\u200Db.example/", std::nullopt},
      {"https://xn--a.example/", std::nullopt},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(special_url_host(url), host) << url;
}

// In the ill-formed case C3 opens a two-byte sequence that the bracket cannot continue, so that
// one byte is replaced and the bracket stays. The backslash comes out as a slash.
TEST(Paths, utf8_text_and_paths_cross_both_ways_unchanged) {
  for (std::string_view text : {"", "plain/ascii.txt", "游戏/中文 存档/设置.ini", "emoji 🎮.log"}) {
    EXPECT_EQ(path_to_utf8(path_from_utf8(text)), text);
  }
  const auto joined = path_from_utf8("游戏") / path_from_utf8("存档.ini");
  EXPECT_EQ(path_to_utf8(joined.filename()), "存档.ini");
  EXPECT_EQ(path_to_utf8(joined.parent_path()), "游戏");
  // Ill-formed text cannot name a file; it shows as U+FFFD on every system.
  EXPECT_EQ(path_to_slash_string(path_from_utf8("a\\\xC3(b")), "a/\xEF\xBF\xBD(b");
}

TEST(Paths, only_a_name_with_an_exact_utf8_form_has_an_exact_text) {
  for (std::string_view text : {"", "设置.ini", "emoji 🎮.log"}) {
    EXPECT_EQ(path_to_exact_utf8(path_from_utf8(text)), std::optional<std::string>(text)) << text;
  }
  // One ill-formed component in the middle is enough to deny the whole path an exact text, though
  // its neighbours convert well. Here the answer is nullopt, not a text with replacement
  // characters.
  const auto broken = path_from_utf8("存档") / test::ill_formed_name() / "设置.ini";
  EXPECT_EQ(path_to_exact_utf8(broken), std::nullopt);
  EXPECT_EQ(path_to_exact_utf8(test::ill_formed_name()), std::nullopt);
}

}  // namespace
}  // namespace qhv
