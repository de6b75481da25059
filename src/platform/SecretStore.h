// A per-user protected store for a few named secrets (the community AppKey).
//
// Secrets never appear in logs or in error texts: every failure below names the store and
// what went wrong, never the value.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The secret stored under `name`, or none when there is no such entry.
  virtual Result<std::optional<std::string>> read(std::string_view name) = 0;
  // Stores `secret` under `name`, replacing an earlier one.
  virtual Status write(std::string_view name, std::string_view secret) = 0;
  // Removes the entry; removing an entry that does not exist succeeds.
  virtual Status erase(std::string_view name) = 0;
  // Where the secrets live, for the log ("Secret Service" or the file's path).
  virtual std::string describe() const = 0;
};

enum class SecretService : std::uint8_t {
  // The system's secret service when one answers, else the file below.
  WhenAvailable,
  // Always the file (tests, and machines that must not talk to a session bus).
  Never,
};

struct SecretStoreOptions {
  // The per-user configuration folder; the file fallback keeps "secrets.json" in it.
  std::filesystem::path folder;
  SecretService service = SecretService::WhenAvailable;
};

// The store for this system: on Linux the Secret Service over the session bus when it
// answers, else a file readable by the user alone.
Result<std::unique_ptr<SecretStore>> make_secret_store(const SecretStoreOptions& options);

// The file store on its own: "secrets.json" in `folder`, created with mode 0600 and replaced
// atomically on every change. A damaged file is reported and left untouched.
std::unique_ptr<SecretStore> make_file_secret_store(std::filesystem::path folder);

inline constexpr std::string_view kSecretsFileName = "secrets.json";

}  // namespace qhv::platform
