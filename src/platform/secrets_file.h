// "secrets.json", the file store's one document, shared by the systems' stores: what its
// reader accepts and what its writer produces are decided here, once, so a store never
// writes a file that its next read refuses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/SecretStore.h"

namespace qhv::platform {

using SecretMap = std::map<std::string, std::string, std::less<>>;

// A few short secrets fit many times over; a larger file is refused as damaged on reading
// and never written.
inline constexpr std::size_t kSecretsFileMaxBytes = 1024 * 1024;

// The secrets in `text`, read from `file` (named in errors). Refused, as damaged and
// without a word of the text (which is the secret): more than kSecretsFileMaxBytes, and
// anything but one object of unrepeated names with text values.
Result<SecretMap> parse_secrets_file(std::string_view text, std::string_view file);

// The secrets in the file at `path` (named `file` in errors), read through the capped reader:
// a file past kSecretsFileMaxBytes is damaged, and what is no regular file is an io error.
Result<SecretMap> read_secrets_file(const std::filesystem::path& path, std::string_view file);

// The text that stores `secrets`, or an error (quoting no secret) when a secret is not
// UTF-8 or the whole would be larger than kSecretsFileMaxBytes.
Result<std::string> secrets_file_text(const SecretMap& secrets);

// The file store's calls over its one document: each reads the whole document, changes it
// and writes it back whole under one lock, so two calls never interleave. Each system reads
// and replaces the document its own way.
class SecretsFileStore : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view name) final;
  Status write(std::string_view name, std::string_view secret) final;
  Status erase(std::string_view name) final;

 protected:
  // The stored secrets; a missing file holds none.
  virtual Result<SecretMap> load() const = 0;
  // Replaces the document with the text of `secrets`, so that it is either the old or the
  // new content.
  virtual Status save(const SecretMap& secrets) const = 0;

 private:
  std::mutex mutex_;
};

}  // namespace qhv::platform
