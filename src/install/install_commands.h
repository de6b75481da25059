// The bodies of the page's job start commands; the command table reads "channel" and
// supplies the host and the state.
#pragma once

#include <string>

#include "core/error.h"
#include "install/install_jobs.h"

namespace qhv::install {

Result<std::string> start_online_install(const InstallHost& host, const AppState& state, std::string channel);
Result<std::string> start_update(const InstallHost& host, const AppState& state, std::string channel);
Result<std::string> start_repair(const InstallHost& host, const AppState& state, std::string channel);

}  // namespace qhv::install
