/*
 * Starts a job for a channel by forwarding to start_install_job with default pipeline options; the
 * three commands differ only in the mode they pass, and return its job id or refusal unchanged.
 */
#include "install/install_commands.h"

namespace qhv::install {

Result<std::string> start_online_install(const InstallHost& host, const AppState& state, std::string channel) {
  return start_install_job(host, state, std::move(channel), InstallMode::OnlineInstall);
}

Result<std::string> start_update(const InstallHost& host, const AppState& state, std::string channel) {
  return start_install_job(host, state, std::move(channel), InstallMode::Update);
}

Result<std::string> start_repair(const InstallHost& host, const AppState& state, std::string channel) {
  return start_install_job(host, state, std::move(channel), InstallMode::Repair);
}

}  // namespace qhv::install
