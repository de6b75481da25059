#include "shell/toolkit_settings.h"

#include <filesystem>

namespace qhv::shell {

namespace {

bool is_set(const platform::Environment& env, const char* name) {
  const auto value = env.get(name);
  return value.has_value() && !value->empty();
}

}  // namespace

bool keep_toolkit_settings_in_memory(const platform::Environment& env,
                                     const platform::FileSystem& files) {
  if (is_set(env, kToolkitSettingsVariable) || is_set(env, "DBUS_SESSION_BUS_ADDRESS")) return false;
  // A user session's bus without an address in the environment: its socket in the runtime
  // folder, where clients look for it.
  const auto runtime = env.get("XDG_RUNTIME_DIR");
  if (!runtime || runtime->empty()) return true;
  const auto bus = files.attributes(std::filesystem::path(*runtime) / "bus", platform::Links::Follow);
  // When the folder cannot be read, the toolkit's own choice stands.
  if (!bus) return false;
  return !bus->has_value();
}

}  // namespace qhv::shell
