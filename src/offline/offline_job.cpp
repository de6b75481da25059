#include "offline/offline_job.h"

#include <memory>
#include <utility>

#include "core/paths.h"
#include "install/install.h"
#include "jobs/runner.h"
#include "offline/directory_import.h"
#include "offline/zip_import.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

struct ImportInputs {
  AppState state;
  OfflineSource source;
  fs::path install_root;
  ImportOptions options;
};

// The job's body. On success the settings are changed and written before the final event,
// since the page reloads them on complete; the folder is free before that event as well, so
// that a repair the page starts at once is not refused.
asio::awaitable<Status> import_offline_package(jobs::JobContext job, ImportInputs in,
                                               std::shared_ptr<jobs::FolderClaim> held) {
  jobs::FolderClaim claim = std::move(*held);
  const fs::path source_path = path_from_utf8(in.source.path);
  Result<std::string> channel;
  // Each import is named before it is awaited: g++ 12 destroys class-type arguments inside a
  // co_await expression twice.
  if (in.source.type == OfflineSource::Type::Directory) {
    auto import = import_directory(job, source_path, in.install_root, in.options);
    channel = co_await std::move(import);
  } else {
    auto import = import_zip_archive(job, source_path, in.install_root, in.options);
    channel = co_await std::move(import);
  }
  if (channel) {
    record_offline_import(*in.state.settings, in.install_root, *channel);
    // A failed write is dropped: the settings in memory are right, and the next save
    // writes them.
    auto persist = persist_settings(in.state, job.blocking);
    (void)co_await std::move(persist);
  }
  claim.release();
  if (!channel) co_return fail(std::move(channel).error());
  co_return Status{};
}

}  // namespace

void record_offline_import(SettingsStore& settings, const fs::path& install_root, const std::string& channel) {
  const std::string root = path_to_slash_string(install_root);
  settings.update([&](LauncherSettings& s) {
    s.library_root = root;
    s.selected_channel = channel;
    s.channels[channel].installed = true;
  });
}

Result<std::string> start_offline_import(const jobs::JobHost& host, const AppState& state, std::string install_root,
                                         OfflineSource source, ImportOptions options) {
  const InstallRootTextCheck check = check_install_root_text(install_root);
  if (check.blank) return fail(LauncherError::settings(std::string(install::msg::kNoLibraryRoot)));
  if (check.non_ascii) return fail(LauncherError::invalid_path(std::string(install::msg::kLibraryRootNotAscii)));

  // The root exactly as given, blanks included: that is the folder written and recorded.
  fs::path root = path_from_utf8(install_root);
  QHV_TRY_ASSIGN(jobs::FolderClaim claim, host.claims->claim(root));
  auto held = std::make_shared<jobs::FolderClaim>(std::move(claim));

  jobs::JobSpec spec;
  spec.body = [held, inputs = ImportInputs{state, std::move(source), std::move(root), std::move(options)}](
                  jobs::JobContext job) { return import_offline_package(std::move(job), inputs, held); };
  spec.final_event = install::send_install_end;
  return jobs::start_job(host, std::move(spec));
}

}  // namespace qhv::offline
