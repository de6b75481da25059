// Configuration lines in both modes and profile text on any bytes: no crash, and every
// setting's offsets point at its value inside the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config_sync/config_files.h"
#include "config_sync/profile.h"

namespace {

using namespace qhv::config_sync;

void check_line(std::string_view line, CfgMode mode) {
  const CfgLineResult parsed = parse_cfg_line(line, mode);
  const auto* setting = std::get_if<CfgLine>(&parsed);
  if (setting == nullptr) return;
  if (setting->value_end > line.size() || setting->value_start > setting->value_end ||
      line.substr(setting->value_start, setting->value_end - setting->value_start) != setting->value ||
      line[setting->value_end] != '"' || setting->key.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view line : split_lines(text)) {
    check_line(line, CfgMode::Strict);
    check_line(line, CfgMode::Lenient);
  }
  static const std::vector<std::string> selected = {"mouse_sensitivity", "cl_fovScale",
                                                    "gamepad_aim_speed"};
  auto entries = parse_profile_content(text, selected);
  if (entries) {
    // What was accepted renders back to lines that parse strictly to the same settings.
    const std::string canonical = join_lines(render_profile_lines(*entries));
    auto again = parse_profile_content(canonical, selected);
    if (!again || *again != *entries) std::abort();
  }
  return 0;
}
