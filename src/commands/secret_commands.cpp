/*
 * Reads, stores and erases one named entry of the secret store and turns the outcome into JSON,
 * with store errors returned unchanged through the QHV_TRY macros.
 */
#include "commands/secret_commands.h"

namespace qhv::commands {

Result<nlohmann::json> get_app_key(platform::SecretStore& store) {
  QHV_TRY_ASSIGN(std::optional<std::string> key, store.read(kAppKeySecretName));
  if (!key) return nlohmann::json(nullptr);
  return nlohmann::json(std::move(*key));
}

Result<nlohmann::json> set_app_key(platform::SecretStore& store, const std::string& key) {
  // Checked before the store is touched, so a refused call leaves the earlier key in place.
  if (key.empty()) return fail(LauncherError::other("AppKey 不能为空"));
  QHV_TRY(store.write(kAppKeySecretName, key));
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> delete_app_key(platform::SecretStore& store) {
  QHV_TRY(store.erase(kAppKeySecretName));
  return nlohmann::json(nullptr);
}

}  // namespace qhv::commands
