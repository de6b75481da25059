/*
 * Checks the generated application context against literal values, then the version parser by
 * itself. Both context tests call generated_context() afresh and assert that it succeeded before
 * they read from it, so no state passes between tests. A new version number, window size or page
 * policy therefore has to be written here too.
 */
#include <gtest/gtest.h>

#include "app/app_context.h"
#include "core/url.h"
#include "settings/build_config.h"

namespace qhv::app {
namespace {

TEST(AppContext, describes_the_launcher_and_its_one_window) {
  auto context = generated_context();
  ASSERT_TRUE(context.has_value()) << context.error().display();
  EXPECT_EQ(context->identifier, "com.qhv-cn.launcher");
  EXPECT_EQ(context->product_name, "QHV-CN-Launcher");
  EXPECT_EQ(context->version, "0.36.8");
  EXPECT_EQ(context->version_parts, (Version{0, 36, 8}));
  ASSERT_EQ(context->windows.size(), 1u);
  const auto& main = context->windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "QHV 中国镜像启动器");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(1100, 720));
  // The embedded page: a document whose scripts and styles are files of the table.
  const auto* index = shell::find_asset(context->assets, "/index.html");
  // Stops the test on a null result, because the next line reads through the pointer.
  ASSERT_NE(index, nullptr);
  const std::string document(index->bytes.begin(), index->bytes.end());
  EXPECT_NE(document.find("<div id=\"root\">"), std::string::npos);
  EXPECT_NE(context->content_security_policy.find("script-src 'self'"), std::string::npos);
}

TEST(AppContext, the_page_may_reach_the_community_api_on_the_default_dashboards_host) {
  auto context = generated_context();
  ASSERT_TRUE(context.has_value()) << context.error().display();
  auto host = special_url_host(build_config::kDefaultDashboardUrl);
  ASSERT_TRUE(host.has_value());
  // The host comes from the build's own default URL, so the policy has to follow when that URL
  // changes. The semicolon in the searched text requires the host to be the last source of
  // connect-src.
  EXPECT_NE(context->content_security_policy.find("connect-src 'self' https://" + *host + ";"),
            std::string::npos)
      << context->content_security_policy;
}

TEST(AppContext, version_texts_parse_only_as_three_numbers) {
  EXPECT_EQ(parse_version("0.36.8").value(), (Version{0, 36, 8}));
  EXPECT_EQ(parse_version("10.0.123").value(), (Version{10, 0, 123}));
  for (std::string_view bad :
       {"", "0.36", "0.36.8.1", "0.36.8-beta", "v0.36.8", "0..8", "0.36.x"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace qhv::app
