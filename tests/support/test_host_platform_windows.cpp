// On Windows the shell's known folders are the user's, one set for every program of a Wine
// prefix: the test host takes them from the variables that name them instead (APPDATA,
// LOCALAPPDATA, ProgramData, and Saved Games below USERPROFILE, as Windows lays them out),
// so tests that run at the same time each give their host folders of their own. A variable
// that is unset or not absolute names no folder. The system and temporary folders stay the
// machine's. QHV_TEST_HOST_EXE_AS, when set, is the path the host takes for its own: an
// update starts that program again once the installer has run, where this host would wait
// on a console of its own for requests.
#include "support/test_host_platform.h"

#include <memory>
#include <string_view>

#include "core/paths.h"

namespace qhv::test {

namespace {

namespace fs = std::filesystem;
using platform::KnownFolder;

class EnvironmentKnownFolders final : public platform::KnownFolders {
 public:
  EnvironmentKnownFolders(std::shared_ptr<const platform::Environment> environment,
                          std::shared_ptr<const platform::KnownFolders> machine)
      : environment_(std::move(environment)), machine_(std::move(machine)) {}

  Result<fs::path> get(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::RoamingAppData: return from("APPDATA");
      case KnownFolder::LocalAppData: return from("LOCALAPPDATA");
      case KnownFolder::ProgramData: return from("ProgramData");
      case KnownFolder::SavedGames: {
        QHV_TRY_ASSIGN(fs::path profile, from("USERPROFILE"));
        return profile / "Saved Games";
      }
      case KnownFolder::System: return machine_->get(folder);
    }
    return fail(LauncherError::not_found("known folder"));
  }

  Result<fs::path> temp_dir() const override { return machine_->temp_dir(); }

 private:
  Result<fs::path> from(std::string_view name) const {
    const auto value = environment_->get(name);
    if (!value || value->empty()) return fail(LauncherError::not_found(std::string(name) + " is not set"));
    fs::path folder = path_from_utf8(*value);
    if (!folder.is_absolute()) return fail(LauncherError::not_found(std::string(name) + " is not absolute"));
    return folder;
  }

  std::shared_ptr<const platform::Environment> environment_;
  std::shared_ptr<const platform::KnownFolders> machine_;
};

class ExeAsSpawner final : public platform::Spawner {
 public:
  ExeAsSpawner(std::shared_ptr<platform::Spawner> machine, fs::path exe)
      : machine_(std::move(machine)), exe_(std::move(exe)) {}

  Result<std::unique_ptr<platform::ChildProcess>> spawn(const platform::SpawnRequest& request) override {
    return machine_->spawn(request);
  }
  Status spawn_detached(const platform::SpawnRequest& request) override { return machine_->spawn_detached(request); }
  Result<fs::path> current_exe() const override { return exe_; }

 private:
  std::shared_ptr<platform::Spawner> machine_;
  fs::path exe_;
};

}  // namespace

platform::Platform test_host_platform() {
  platform::Platform p = platform::make_system_platform();
  p.known_folders = std::make_shared<EnvironmentKnownFolders>(p.environment, p.known_folders);
  if (const auto exe = p.environment->get("QHV_TEST_HOST_EXE_AS"); exe && !exe->empty()) {
    p.spawner = std::make_shared<ExeAsSpawner>(p.spawner, path_from_utf8(*exe));
  }
  return p;
}

}  // namespace qhv::test
