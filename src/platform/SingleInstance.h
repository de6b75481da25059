// One running instance per user: the first start holds a guard keyed by the application
// identifier; a later start finds it, hands it its arguments and working folder, and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/Environment.h"
#include "platform/KnownFolders.h"

namespace qhv::platform {

struct SecondStart {
  std::vector<std::string> args;
  std::string working_dir;
};

// The line a later start sends: {"args": [...], "cwd": "..."}, read strictly (both members,
// of exactly these types) and at most `kSecondStartMaxBytes` long.
inline constexpr std::size_t kSecondStartMaxBytes = 64 * 1024;
std::string encode_second_start(const SecondStart& start);
Result<SecondStart> decode_second_start(std::string_view line);

// Held by the running instance for its whole run; releasing it lets the next start run.
class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
};

struct SingleInstance {
  // Set when this process is the first: keep it alive for the whole run.
  std::unique_ptr<SingleInstanceGuard> guard;
  // This process is a later start and should end; `notified` tells whether the running
  // instance confirmed that it received the start.
  bool notified = false;

  bool is_primary() const { return guard != nullptr; }
};

// Acquires the guard `key` in `folder`. As the first instance, `on_second_start` then runs
// on the guard's own thread for every later start of the same user. As a later start, the
// running instance is told about `self` before this returns.
Result<SingleInstance> acquire_single_instance(std::string_view key,
                                               const std::filesystem::path& folder,
                                               const SecondStart& self,
                                               std::function<void(SecondStart)> on_second_start);

// The per-user folder for the guard: Linux $XDG_RUNTIME_DIR, else a folder of this user's
// own in the temporary folder.
Result<std::filesystem::path> single_instance_folder(const Environment& environment,
                                                     const KnownFolders& folders);

}  // namespace qhv::platform
