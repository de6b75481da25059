/*
 * Checks the text form of a SecondStart in both directions: a message is encoded and decoded
 * again, and hand-written JSON goes straight to the decoder. A well-formed object with both
 * members is accepted even when it carries extra ones, while malformed, incomplete, repeated or
 * overlong input comes back as an error rather than a partly filled value.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/SingleInstance.h"

namespace qhv::platform {
namespace {

TEST(SecondStartMessage, what_a_later_start_sends_reads_back_the_same) {
  // The three arguments cover escaped quotes with non-ASCII text, a plain option and an empty
  // string, which must survive as an entry of its own.
  const SecondStart sent{{"--open", "游戏 \"quoted\"", ""}, "/home/玩家/game folder"};
  auto read = decode_second_start(encode_second_start(sent));
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->args, sent.args);
  EXPECT_EQ(read->working_dir, sent.working_dir);
}

TEST(SecondStartMessage, an_unknown_member_is_skipped) {
  // "extra" stands between the two known members, so the decoder has to step over it and still
  // reach "cwd".
  auto read = decode_second_start(R"({"args": ["a"], "extra": 1, "cwd": "/x"})");
  ASSERT_TRUE(read.has_value()) << read.error().display();
  EXPECT_EQ(read->args, std::vector<std::string>{"a"});
  EXPECT_EQ(read->working_dir, "/x");
}

TEST(SecondStartMessage, malformed_messages_are_refused) {
  // The argument alone fills kSecondStartMaxBytes, so the JSON around it takes the line past the
  // cap. The text is otherwise valid, which leaves its length as the only ground for refusal.
  const std::string too_long =
      R"({"args": [")" + std::string(kSecondStartMaxBytes, 'a') + R"("], "cwd": "/"})";
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "hello"},
      {"not an object", R"(["a"])"},
      {"no working folder", R"({"args": []})"},
      {"no arguments", R"({"cwd": "/"})"},
      {"arguments not a list", R"({"args": "a", "cwd": "/"})"},
      {"an argument not a string", R"({"args": [1], "cwd": "/"})"},
      {"working folder null", R"({"args": [], "cwd": null})"},
      {"repeated member", R"({"args": [], "cwd": "/", "cwd": "/y"})"},
      {"trailing data", R"({"args": [], "cwd": "/"} {})"},
      {"byte-order mark", "\xEF\xBB\xBF" R"({"args": [], "cwd": "/"})"},
      {"longer than the cap", too_long},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode_second_start(c.line).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace qhv::platform
