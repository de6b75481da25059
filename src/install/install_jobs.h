// Install, update and repair jobs: the checks before a job starts, its identity and controls
// in the job registry, and the detached task that runs the pipeline.
#pragma once

#include <string>

#include "core/error.h"
#include "install/pipeline.h"
#include "state/app_state.h"

namespace qhv::install {

// Checks the settings every job needs (library root set and ASCII, mirror domain set),
// claims the channel's game folder, registers a new job id with a fresh token and pause
// gate, starts the job as a detached task and answers the id. Refusals: kind settings
// "尚未配置安装根目录" / "尚未配置镜像源域名", kind invalid_path "安装根目录不能包含中文或非 ASCII 字符",
// kind other "该频道已有任务正在进行" while another job writes the same folder.
Result<std::string> start_install_job(const InstallHost& host, const AppState& state, std::string channel,
                                      InstallMode mode, PipelineOptions options = {});

// The job task: runs the pipeline (which reports every end itself), then leaves the
// registry and frees the folder.
asio::awaitable<void> run_install_job(InstallHost host, AppState state, std::string job_id, std::string channel,
                                      InstallMode mode, JobControl control, PipelineOptions options,
                                      FolderClaim claim);

}  // namespace qhv::install
