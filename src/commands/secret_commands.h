// The page's three commands for the AppKey, kept in the per-user secret store under one
// entry. The key never appears in a log line or an error text.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "platform/SecretStore.h"

namespace qhv::commands {

inline constexpr std::string_view kAppKeySecretName = "qv_app_key";

// get_app_key: the stored key as text, or null when none is stored.
Result<nlohmann::json> get_app_key(platform::SecretStore& store);
// set_app_key {"key": text}: stores the key; answers null. An empty key is refused.
Result<nlohmann::json> set_app_key(platform::SecretStore& store, const std::string& key);
// delete_app_key: removes the key (also when none is stored); answers null.
Result<nlohmann::json> delete_app_key(platform::SecretStore& store);

}  // namespace qhv::commands
