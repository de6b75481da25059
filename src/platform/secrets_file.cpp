/*
 * Converts between a map of secrets and its JSON text, and builds the store's three operations on
 * that map. Every operation takes the mutex and loads the map afresh, so nothing is cached between
 * calls. A failed load ends the operation before any save, which is why a damaged document is not
 * overwritten.
 */
#include "platform/secrets_file.h"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "platform/Files.h"

namespace qhv::platform {

namespace {

// Deliberately no parser detail: it may quote the file's text, and that is the secret.
LauncherError damaged_store(std::string_view file) {
  return LauncherError::other(fmt::format("the secret store {} is damaged; it was left unchanged", file));
}

}  // namespace

Result<SecretMap> parse_secrets_file(std::string_view text, std::string_view file) {
  const auto damaged = [&] { return fail(damaged_store(file)); };
  auto doc = json::parse(text, {.max_bytes = kSecretsFileMaxBytes});
  if (!doc || !doc->is_object()) return damaged();
  SecretMap secrets;
  for (std::size_t i = 0; i < doc->keys.size(); ++i) {
    const json::Value& value = doc->items[i];
    if (!value.is_string()) return damaged();
    // emplace refuses a name already present, so a repeated name is damage rather than a silent
    // choice between two values.
    if (!secrets.emplace(doc->keys[i], value.text).second) return damaged();
  }
  return secrets;
}

Result<SecretMap> read_secrets_file(const std::filesystem::path& path, std::string_view file) {
  auto text = read_regular_file(path, kSecretsFileMaxBytes);
  if (!text) {
    // Excess size gets the same answer here as in the parser; other read errors keep their own
    // message.
    if (is_file_too_large(text.error())) return fail(damaged_store(file));
    return fail(std::move(text).error());
  }
  return parse_secrets_file(*text, file);
}

Result<std::string> secrets_file_text(const SecretMap& secrets) {
  std::string text;
  try {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [name, secret] : secrets) doc[name] = secret;
    // dump throws on invalid UTF-8, and the handler drops the exception's text because it may
    // quote bytes of the secret.
    text = doc.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return fail(LauncherError::other("a secret to store is not valid UTF-8"));
  }
  // Measures the finished text, with escapes, indentation and final newline, because that is what
  // the next read will be held to.
  if (text.size() > kSecretsFileMaxBytes) {
    return fail(LauncherError::other(
        fmt::format("the secrets to store take {} bytes, more than the store's limit of {} "
                    "bytes; the store was left unchanged",
                    text.size(), kSecretsFileMaxBytes)));
  }
  return text;
}

Result<std::optional<std::string>> SecretsFileStore::read(std::string_view name) {
  std::lock_guard lock(mutex_);
  QHV_TRY_ASSIGN(SecretMap secrets, load());
  auto it = secrets.find(name);
  if (it == secrets.end()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(it->second));
}

Status SecretsFileStore::write(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  QHV_TRY_ASSIGN(SecretMap secrets, load());
  secrets.insert_or_assign(std::string(name), std::string(secret));
  return save(secrets);
}

Status SecretsFileStore::erase(std::string_view name) {
  std::lock_guard lock(mutex_);
  QHV_TRY_ASSIGN(SecretMap secrets, load());
  auto it = secrets.find(name);
  // Erasing an absent name succeeds without rewriting the document.
  if (it == secrets.end()) return {};
  secrets.erase(it);
  return save(secrets);
}

}  // namespace qhv::platform
