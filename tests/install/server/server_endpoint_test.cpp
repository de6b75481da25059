// Channel endpoints and the addresses formed below them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "install/server/channel_endpoint.h"

namespace qhv::install {
namespace {

// Checks how addresses are formed from a mirror domain and a channel name, without any network.
// mirror_channel_base cleans the domain and picks the folder, and join_mirror_url and manifest_url
// build on its result. The two differ on purpose: joining only puts text together, while the
// manifest address is parsed and escaped and can be refused. to_request_url then cleans a finished
// address, and channel_key_headers decides whether a key is sent with it.
TEST(ChannelEndpoint, channel_folder_and_domain_cleaning) {
  struct Case {
    std::string_view domain;
    std::string_view channel;
    std::string_view game_url;
  };
  // "live" and "live_game" in any case share the folder live_game; other names are only
  // lower-cased, beyond ASCII too ("ÄB" gives "äb"), and keep their trailing space. The domain
  // loses outer white space, the wide U+3000 included, and its trailing slashes, but keeps a port.
  const Case cases[] = {
      {"mirror.example", "LIVE", "https://mirror.example/launcher/live_game"},
      {"mirror.example", "live", "https://mirror.example/launcher/live_game"},
      {"mirror.example", "Live", "https://mirror.example/launcher/live_game"},
      {"mirror.example", "LIVE_GAME", "https://mirror.example/launcher/live_game"},
      {"mirror.example", "Live_Game", "https://mirror.example/launcher/live_game"},
      {"mirror.example", "PTS", "https://mirror.example/launcher/pts"},
      {"mirror.example", "PTS ", "https://mirror.example/launcher/pts "},
      {"mirror.example", "", "https://mirror.example/launcher/"},
      {"mirror.example", "ÄB", "https://mirror.example/launcher/äb"},
      {"  mirror.example//  ", "PTS", "https://mirror.example/launcher/pts"},
      {"\u3000mirror.example/\t", "PTS", "https://mirror.example/launcher/pts"},
      {"mirror.example:8443/", "PTS", "https://mirror.example:8443/launcher/pts"},
      {"https://mirror.example/base/", "PTS", "https://https://mirror.example/base/launcher/pts"},
  };
  for (const Case& c : cases) {
    ChannelEndpoint e = mirror_channel_base(c.domain, c.channel);
    EXPECT_EQ(e.game_url, c.game_url) << "domain '" << c.domain << "' channel '" << c.channel << "'";
    // The endpoint keeps the channel text as the caller wrote it; only the folder in the address
    // is normalised.
    EXPECT_EQ(e.channel, c.channel);
    EXPECT_EQ(e.key, "");
    EXPECT_FALSE(e.requires_key);
  }
}

TEST(ChannelEndpoint, join_turns_backslashes_into_slashes_and_encodes_nothing) {
  ChannelEndpoint e = mirror_channel_base("m.example", "LIVE");
  EXPECT_EQ(join_mirror_url(e, R"(paks\Win64\a.pak)"),
            "https://m.example/launcher/live_game/paks/Win64/a.pak");
  // The join adds its own slash without looking at the path, so a leading one gives two in a row.
  EXPECT_EQ(join_mirror_url(e, "/a.pak"), "https://m.example/launcher/live_game//a.pak");
  EXPECT_EQ(join_mirror_url(e, "my file.pak"), "https://m.example/launcher/live_game/my file.pak");
  ChannelEndpoint empty = mirror_channel_base("m.example", "");
  EXPECT_EQ(join_mirror_url(empty, "a"), "https://m.example/launcher/a");
}

TEST(ChannelEndpoint, manifest_address_and_version_query) {
  ChannelEndpoint live = mirror_channel_base("m.example", "LIVE");
  struct Case {
    std::optional<std::string> version;
    std::string_view url;
  };
  // The version is trimmed first, and a blank one counts as none. What is left is form-encoded: a
  // space becomes "+", "/" becomes %2F, and 版 becomes its three UTF-8 bytes.
  const Case cases[] = {
      {std::nullopt, "https://m.example/launcher/live_game/checksums.json"},
      {"", "https://m.example/launcher/live_game/checksums.json"},
      {"   ", "https://m.example/launcher/live_game/checksums.json"},
      {" 1.2.3-live ", "https://m.example/launcher/live_game/checksums.json?version=1.2.3-live"},
      {"1.2 beta", "https://m.example/launcher/live_game/checksums.json?version=1.2+beta"},
      {"a&b=c/版", "https://m.example/launcher/live_game/checksums.json?version=a%26b%3Dc%2F%E7%89%88"},
  };
  for (const Case& c : cases) {
    auto url = manifest_url(live, c.version);
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(*url, c.url);
  }
  // An empty channel asks directly below /launcher; a query already in the domain text is
  // extended; a space in the channel folder is sent escaped.
  EXPECT_EQ(manifest_url(mirror_channel_base("m.example/", ""), std::nullopt).value(),
            "https://m.example/launcher/checksums.json");
  EXPECT_EQ(manifest_url(mirror_channel_base("m.example/?k=1", "PTS"), "2").value(),
            "https://m.example/?k=1/launcher/pts/checksums.json&version=2");
  EXPECT_EQ(manifest_url(mirror_channel_base("127.0.0.1:8443", "PTS "), std::nullopt).value(),
            "https://127.0.0.1:8443/launcher/pts%20/checksums.json");
}

TEST(ChannelEndpoint, manifest_address_that_does_not_parse_is_refused) {
  for (std::string_view domain : {"my mirror.example", "m.example:99999", "[::1", "a|b"}) {
    auto url = manifest_url(mirror_channel_base(domain, "LIVE"), std::nullopt);
    ASSERT_FALSE(url.has_value()) << domain;
    EXPECT_EQ(url.error().kind(), ErrorKind::Manifest);
    // Only the fixed start is compared, as the rest is the description of what failed to parse.
    EXPECT_TRUE(url.error().text().starts_with("checksums.json URL 无效: ")) << url.error().text();
  }
}

TEST(ChannelEndpoint, request_address_is_written_as_a_url_parser_would) {
  // Outer white space and inner tabs disappear, a backslash becomes a slash, and spaces and
  // non-ASCII bytes are escaped, while an existing %20 is not escaped twice. A bare host gets no
  // slash added. Text that does not parse comes back unchanged, leaving the failure to the request
  // itself.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  https://h.example/a b/c.txt \n", "https://h.example/a%20b/c.txt"},
      {"https://h.example/a\tb\\c", "https://h.example/ab/c"},
      {"https://h.example/版本/x?q=a b&r='1'", "https://h.example/%E7%89%88%E6%9C%AC/x?q=a%20b&r=%271%27"},
      {"https://h.example/%20already", "https://h.example/%20already"},
      {"https://h.example:8443", "https://h.example:8443"},
      {"not a url", "not a url"},
      {"https://bad host/x", "https://bad host/x"},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(to_request_url(text), expected) << text;
}

TEST(ChannelEndpoint, channel_key_header_only_when_required_and_set) {
  ChannelEndpoint e = mirror_channel_base("m.example", "LIVE");
  EXPECT_TRUE(channel_key_headers(e).empty());
  e.key = "k";
  // A key alone is not sent: the endpoint must also ask for one.
  EXPECT_TRUE(channel_key_headers(e).empty());
  e.requires_key = true;
  ASSERT_EQ(channel_key_headers(e).size(), 1u);
  EXPECT_EQ(channel_key_headers(e)[0].first, "channel-key");
  EXPECT_EQ(channel_key_headers(e)[0].second, "k");
  // The reverse case: a key is required but empty, and no header with an empty value is produced.
  e.key.clear();
  EXPECT_TRUE(channel_key_headers(e).empty());
}

}  // namespace
}  // namespace qhv::install
