/*
 * Joins a bare version to the reference's suffix: 1.2.3 with 0-a-b gives 1.2.3-a-b, as the first
 * dash counts.
 */
#include "install/server_text.h"

namespace qhv::install {

std::string complete_version(std::string_view version, std::string_view reference) {
  if (version.find('-') != std::string_view::npos) return std::string(version);
  std::size_t dash = reference.find('-');
  if (dash == std::string_view::npos) return std::string(version);
  std::string out(version);
  out.append(reference.substr(dash));
  return out;
}

}  // namespace qhv::install
