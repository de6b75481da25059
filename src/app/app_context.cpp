/*
 * Builds the launcher's context from constants and checks them on the way: the version must parse,
 * the development address must have a host, and the embedded assets must contain the start page.
 * The first check that fails returns its error in place of a context.
 */
#include "app/app_context.h"

#include <fmt/format.h>

#include <charconv>

#include "core/url.h"
#include "settings/build_config.h"
#include "shell/allow_list.h"
#include "shell/page_server.h"

namespace qhv::app {

Result<Version> parse_version(std::string_view text) {
  Version v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  std::string_view rest = text;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* first = rest.data();
    const auto* last = rest.data() + rest.size();
    auto [end, ec] = std::from_chars(first, last, *parts[i]);
    // from_chars takes no sign or space and reports a number too large for unsigned, so "+1.2.3"
    // ends here, as does "1..3" at its empty second part.
    if (ec != std::errc() || end == first) break;
    rest.remove_prefix(static_cast<std::size_t>(end - first));
    // Only the third number may end the text: "1.2.3" returns here, while "1.2.3-live" leaves
    // "-live" and is refused.
    if (i == 2) {
      if (rest.empty()) return v;
      break;
    }
    if (!rest.starts_with('.')) break;
    rest.remove_prefix(1);
  }
  return fail(LauncherError::other(fmt::format("invalid version text `{}`", text)));
}

Result<AppContext> generated_context() {
  AppContext context;
  context.product_name = std::string(kProductName);
  context.identifier = std::string(kIdentifier);
  context.version = std::string(build_config::kVersion);
  QHV_TRY_ASSIGN(context.version_parts, parse_version(context.version));
  if (!special_url_host(kDevServerUrl)) {
    return fail(
        LauncherError::other(fmt::format("invalid development address `{}`", kDevServerUrl)));
  }
  context.dev_server_url = std::string(kDevServerUrl);
  context.windows.push_back(shell::WindowSpec{
      .label = std::string(shell::kMainWindowLabel),
      .page = "index.html",
      .title = std::string(kWindowTitle),
      .width = 1280,
      .height = 800,
      .min_width = 1100,
      .min_height = 720,
  });
  context.assets = shell::embedded_assets();
  if (shell::find_asset(context.assets, "/index.html") == nullptr) {
    return fail(LauncherError::other("the embedded page has no /index.html"));
  }
  context.content_security_policy = shell::content_security_policy(build_config::kCommunityApiBase);
  return context;
}

}  // namespace qhv::app
