// Proxy modes: how a mode becomes a route, and where requests really go through the
// loopback proxy; rebuilding the shared client.
#include <gtest/gtest.h>

#include <cstdlib>

#include "http/http_state.h"
#include "http/proxy_route.h"
#include "core/build_version.h"
#include "http_test_util.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/loopback_proxy.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"

namespace qhv::http {
namespace {

using namespace std::chrono_literals;
using platform::RegistryHive;
using platform::RegistryValue;
using test::FakeEnvironment;
using test::FakeRegistry;
using test::fetch;
using test::LoopbackProxy;
using test::LoopbackServer;
using test::Route;
using test::ScopedEnv;

TEST(ProxyRouteTest, windows_proxy_server_values) {
  struct Case {
    std::string text;
    std::optional<std::string> url;
  };
  for (const auto& c : std::vector<Case>{
           {"127.0.0.1:8080", "http://127.0.0.1:8080"},
           {"10.1.2.3:0", "http://10.1.2.3:0"},
           {"[::1]:3128", "http://[::1]:3128"},
           {"[2001:db8::1]:80", "http://[2001:db8::1]:80"},
           {"localhost:8080", std::nullopt},
           {"proxy.example:8080", std::nullopt},
           {"http=127.0.0.1:80;https=127.0.0.1:443", std::nullopt},
           {"127.0.0.1", std::nullopt},
           {"127.0.0.1:65536", std::nullopt},
           {"127.0.0.1:", std::nullopt},
           {"::1:3128", std::nullopt},
           {"127.0.0.1:80:8080", std::nullopt},  // Windows' own reader takes 127.0.0.1:80 as an address
           {"0177.0.0.1:8080", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(proxy_url_from_socket_address(c.text), c.url) << c.text;
  }
}

TEST(ProxyRouteTest, the_system_mode_reads_the_per_user_setting) {
  auto with = [](std::optional<RegistryValue> enable, std::optional<RegistryValue> server) {
    FakeRegistry registry;
    if (enable) registry.set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyEnable", *enable);
    if (server) registry.set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyServer", *server);
    return system_proxy_url(registry);
  };
  auto on = RegistryValue::of_dword(1);
  auto addr = RegistryValue::of_string("127.0.0.1:7890");
  EXPECT_EQ(with(on, addr), "http://127.0.0.1:7890");
  EXPECT_EQ(with(RegistryValue::of_dword(0), addr), std::nullopt);
  EXPECT_EQ(with(RegistryValue::of_dword(2), addr), std::nullopt);
  EXPECT_EQ(with(RegistryValue::of_string("1"), addr), std::nullopt);  // not a REG_DWORD
  EXPECT_EQ(with(on, std::nullopt), std::nullopt);
  EXPECT_EQ(with(std::nullopt, addr), std::nullopt);
  EXPECT_EQ(with(on, RegistryValue::of_string("proxy.corp:8080")), std::nullopt);
}

TEST(ProxyRouteTest, a_per_user_setting_that_cannot_be_read_means_no_system_proxy) {
  FakeRegistry registry;
  registry.set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyEnable", RegistryValue::of_dword(1));
  registry.set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyServer", RegistryValue::of_string("127.0.0.1:7890"));
  ASSERT_EQ(system_proxy_url(registry), "http://127.0.0.1:7890");
  registry.deny(RegistryHive::CurrentUser, kInternetSettingsKey, LauncherError::io_win32(5));
  EXPECT_EQ(system_proxy_url(registry), std::nullopt);
}

TEST(ProxyRouteTest, environment_variables_in_either_case) {
  FakeEnvironment env;
  env.vars = {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}, {"ALL_PROXY", "http://all:3"},
              {"NO_PROXY", "internal.example"}};
  auto route = environment_route(env);
  EXPECT_EQ(route.kind, ProxyRoute::Kind::Environment);
  EXPECT_EQ(route.https_proxy, "http://lower:2");
  EXPECT_EQ(route.http_proxy, "http://all:3");  // no HTTP_PROXY: ALL_PROXY serves
  EXPECT_EQ(route.no_proxy, "internal.example");
  env.vars = {{"HTTP_PROXY", "http://upper-http:4"}};
  route = environment_route(env);
  EXPECT_EQ(route.http_proxy, "http://upper-http:4");
  EXPECT_EQ(route.https_proxy, "");
}

TEST(ProxyRouteTest, custom_urls_the_client_accepts_or_refuses) {
  EXPECT_EQ(check_proxy_url("http://127.0.0.1:7890"), "http://127.0.0.1:7890/");
  EXPECT_EQ(check_proxy_url("127.0.0.1:7890"), "http://127.0.0.1:7890/");  // http when none is written
  EXPECT_TRUE(check_proxy_url("socks5h://127.0.0.1:1080").has_value());
  EXPECT_TRUE(check_proxy_url("https://user:pw@proxy.example:443").has_value());
  for (const char* bad : {"", "ftp://127.0.0.1:21", "http://", "http://127.0.0.1:70000", "http://bad host:1"}) {
    auto checked = check_proxy_url(bad);
    EXPECT_FALSE(checked.has_value()) << bad;
  }
  auto refused = check_proxy_url("http://alice:pa55word@bad host:1");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text().find("pa55word"), std::string::npos) << refused.error().text();
  EXPECT_EQ(refused.error().kind(), qhv::ErrorKind::Http);
}

class ProxyModeTest : public ::testing::Test {
 protected:
  ProxyModeTest() {
    server.route("/file", Route{.body = "through"});
    plain.route("/file", Route{.body = "plain"});
    context.registry = registry;
    context.environment = environment;
    context.ca_file = test::shared_test_ca().ca_file;
  }

  // Fetches `url` with a client built for `mode`; the body, or the error's message.
  std::string get(const ProxyMode& mode, const std::string& url) {
    auto client = build_http_client(mode, messages::kUserAgent, context);
    if (!client) return "build error: " + client.error().display();
    auto got = fetch(rt, *client, {.url = url, .total_timeout = 5s});
    if (!got.status) return "error: " + got.status.error().message;
    return got.body ? *got.body : "error: " + got.body.error().message;
  }

  void set_windows_proxy(std::uint32_t enable, const std::string& server_text) {
    registry->set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyEnable", RegistryValue::of_dword(enable));
    registry->set(RegistryHive::CurrentUser, kInternetSettingsKey, "ProxyServer",
                  RegistryValue::of_string(server_text));
  }

  LoopbackServer server;
  LoopbackServer plain{LoopbackServer::Scheme::Http};
  LoopbackProxy proxy;
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  HttpClientContext context;
  async::Runtime rt;
};

TEST_F(ProxyModeTest, none_is_direct_even_when_the_environment_names_a_proxy) {
  ScopedEnv https("HTTPS_PROXY", proxy.url());
  ScopedEnv lower("https_proxy", proxy.url());
  ScopedEnv all("ALL_PROXY", proxy.url());
  environment->vars = {{"HTTPS_PROXY", proxy.url()}};
  EXPECT_EQ(get(ProxyMode::none(), server.url("/file")), "through");
  EXPECT_TRUE(proxy.log().empty());
  EXPECT_EQ(server.request_count("/file"), 1u);
}

TEST_F(ProxyModeTest, custom_sends_every_request_through_the_proxy) {
  ScopedEnv no_proxy("NO_PROXY", "127.0.0.1");  // must not punch a hole in a custom proxy
  EXPECT_EQ(get(ProxyMode::custom(proxy.url()), server.url("/file")), "through");
  EXPECT_EQ(get(ProxyMode::custom(proxy.url()), plain.url("/file")), "plain");
  auto log = proxy.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "CONNECT");
  EXPECT_EQ(log[0].target, "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(log[1].target, plain.url("/file"));
}

TEST_F(ProxyModeTest, custom_credentials_reach_the_proxy_but_no_error_text) {
  EXPECT_EQ(get(ProxyMode::custom(proxy.url_with_credentials("alice", "pa55word")), server.url("/file")), "through");
  auto log = proxy.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].proxy_authorization, "Basic YWxpY2U6cGE1NXdvcmQ=");

  // The same credentials on a proxy that is not there: the failure names no secret.
  auto failed = get(ProxyMode::custom("http://alice:pa55word@127.0.0.1:1"), server.url("/file"));
  EXPECT_TRUE(failed.starts_with("error: ")) << failed;
  EXPECT_EQ(failed.find("pa55word"), std::string::npos) << failed;
}

TEST_F(ProxyModeTest, custom_with_a_url_the_client_refuses_fails_to_build) {
  auto client = build_http_client(ProxyMode::custom("ftp://127.0.0.1:21"), messages::kUserAgent, context);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().kind(), qhv::ErrorKind::Http);
  EXPECT_EQ(client.error().display(), "网络错误: 代理 URL 无效: unsupported proxy scheme \"ftp\"");
}

TEST_F(ProxyModeTest, system_uses_the_enabled_windows_proxy_for_http_and_https) {
  set_windows_proxy(1, "127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(get(ProxyMode::system(), server.url("/file")), "through");
  EXPECT_EQ(get(ProxyMode::system(), plain.url("/file")), "plain");
  EXPECT_EQ(proxy.log().size(), 2u);
}

TEST_F(ProxyModeTest, system_falls_back_to_the_environment_when_the_windows_setting_is_unusable) {
  struct Case {
    std::uint32_t enable;
    std::string server_text;
  };
  auto port = std::to_string(proxy.port());
  for (const auto& c : {Case{0, "127.0.0.1:" + port}, Case{1, "localhost:" + port},
                        Case{1, "http=127.0.0.1:" + port + ";https=127.0.0.1:" + port}}) {
    set_windows_proxy(c.enable, c.server_text);
    auto before = proxy.log().size();
    environment->vars.clear();
    EXPECT_EQ(get(ProxyMode::system(), server.url("/file")), "through") << c.server_text;
    EXPECT_EQ(proxy.log().size(), before) << "direct without variables: " << c.server_text;

    environment->vars = {{"HTTPS_PROXY", proxy.url()}};
    EXPECT_EQ(get(ProxyMode::system(), server.url("/file")), "through") << c.server_text;
    EXPECT_EQ(proxy.log().size(), before + 1) << "through HTTPS_PROXY: " << c.server_text;
    // The https variable does not serve http requests.
    EXPECT_EQ(get(ProxyMode::system(), plain.url("/file")), "plain");
    EXPECT_EQ(proxy.log().size(), before + 1);
  }
}

TEST_F(ProxyModeTest, apply_proxy_mode_replaces_the_client_only_when_it_builds) {
  auto state = new_http_client_state(std::string(messages::kUserAgent), ProxyMode::none(), context);
  ASSERT_TRUE(state.has_value());
  auto old_client = state->client;

  auto refused = apply_proxy_mode(*state, ProxyMode::custom("ftp://nowhere:1"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(state->client.same_as(old_client));
  EXPECT_EQ(state->proxy_mode, ProxyMode::none());

  ASSERT_TRUE(apply_proxy_mode(*state, ProxyMode::custom(proxy.url())).has_value());
  EXPECT_FALSE(state->client.same_as(old_client));
  EXPECT_EQ(state->proxy_mode, ProxyMode::custom(proxy.url()));
  EXPECT_EQ(state->user_agent, "QHV-Launcher-CN/" + std::string(build_version::kVersion));

  // A clone of the old client still works, and still goes direct; the new one proxies.
  auto direct = fetch(rt, old_client, {.url = server.url("/file")});
  ASSERT_TRUE(direct.body.has_value());
  EXPECT_TRUE(proxy.log().empty());
  auto proxied = fetch(rt, state->client, {.url = server.url("/file")});
  ASSERT_TRUE(proxied.body.has_value());
  EXPECT_EQ(proxy.log().size(), 1u);
}

TEST_F(ProxyModeTest, a_client_that_cannot_be_built_says_so) {
  auto client = build_http_client(ProxyMode::none(), "QHV\r\nX: 1", context);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().display(), "网络错误: HTTP 客户端构建失败: invalid User-Agent header value");
}

}  // namespace
}  // namespace qhv::http
