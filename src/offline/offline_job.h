// The offline import as a job: start_offline_import checks the install root, claims it and
// starts the job, whose body runs the folder or the zip import and, on success, records the
// channel in the settings.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "jobs/job_context.h"
#include "offline/import_options.h"
#include "offline/offline_source.h"
#include "state/app_state.h"

namespace qhv::offline {

// Refuses a blank install root (kind settings) and one with any character outside ASCII
// (kind invalid_path). Then claims the install root among the folders that jobs write (an
// import may write any channel folder and the launcher folder): while another import
// there, or any install, update or repair below it, runs, the answer is kind other
// "该频道已有任务正在进行" with nothing registered. Answers the new job id.
Result<std::string> start_offline_import(const jobs::JobHost& host, const AppState& state,
                                         std::string install_root, OfflineSource source,
                                         ImportOptions options = {});

// Records a successful import: library_root, selected_channel and the channel's installed
// flag; the channel's other fields keep their values.
void record_offline_import(SettingsStore& settings, const std::filesystem::path& install_root,
                           const std::string& channel);

}  // namespace qhv::offline
