// The registry on Linux: there is none, so every key reads as missing.
#include "platform/Registry.h"

namespace qhv::platform {

namespace {

class EmptyRegistry final : public Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryHive, std::string_view, std::string_view,
                                                  RegistryView) const override {
    return std::nullopt;
  }
  Result<std::vector<std::string>> subkeys(RegistryHive, std::string_view, RegistryView) const override {
    return std::vector<std::string>{};
  }
};

}  // namespace

std::unique_ptr<Registry> make_system_registry() { return std::make_unique<EmptyRegistry>(); }

}  // namespace qhv::platform
