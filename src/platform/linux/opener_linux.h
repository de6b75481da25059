// The Linux opener's settings, for the system's own bundle and for tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/Opener.h"

namespace qhv::platform {

struct XdgOpenerOptions {
  // The first of these that is executable is started.
  std::vector<std::filesystem::path> programs = {"/usr/bin/xdg-open", "/bin/xdg-open",
                                                 "/usr/local/bin/xdg-open"};
  // How long to wait for xdg-open's answer; some of its fallbacks run the browser in the
  // foreground, so one still running then has taken the request.
  std::chrono::milliseconds settle{1000};
};

std::unique_ptr<Opener> make_xdg_opener(std::shared_ptr<Spawner> spawner, XdgOpenerOptions options);

}  // namespace qhv::platform
