// The text of "secrets.json", the file store's one document, shared by the systems' stores:
// what its reader accepts and what its writer produces are decided here, once, so a store
// never writes a file that its next read refuses.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::platform {

using SecretMap = std::map<std::string, std::string, std::less<>>;

// A few short secrets fit many times over; a larger file is refused as damaged on reading
// and never written.
inline constexpr std::size_t kSecretsFileMaxBytes = 1024 * 1024;

// The secrets in `text`, read from `file` (named in errors). Refused, as damaged and
// without a word of the text (which is the secret): more than kSecretsFileMaxBytes, and
// anything but one object of unrepeated names with text values.
Result<SecretMap> parse_secrets_file(std::string_view text, std::string_view file);

// The text that stores `secrets`, or an error (quoting no secret) when a secret is not
// UTF-8 or the whole would be larger than kSecretsFileMaxBytes.
Result<std::string> secrets_file_text(const SecretMap& secrets);

}  // namespace qhv::platform
