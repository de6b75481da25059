#include <gtest/gtest.h>

#include "platform/Spawner.h"

namespace qhv::platform {
namespace {

TEST(WindowsArgumentQuoting, survives_the_windows_argument_rules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Games\\", "C:\\Games\\"},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (auto [arg, quoted] : cases) EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
}

}  // namespace
}  // namespace qhv::platform
