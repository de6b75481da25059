/*
 * Picks the manifest entries this installation needs in one pass, dropping user data before the
 * optional and language rules are looked at.
 */
#include "install/pipeline/selection.h"

#include <algorithm>

#include "core/paths.h"
#include "core/unicode.h"

namespace qhv::install {

std::vector<ManifestEntry> select_manifest_files(std::span<const ManifestEntry> files, bool hd_textures,
                                                 std::span<const std::string> languages) {
  std::vector<ManifestEntry> out;
  for (const ManifestEntry& e : files) {
    if (is_user_data_path(e.path)) continue;
    bool selected = false;
    if (e.optional) {
      selected = hd_textures && e.language.empty();
    } else {
      // With "en" listed, an entry marked "EN" is selected; an empty list leaves only entries
      // without a language.
      selected = e.language.empty() ||
                 std::any_of(languages.begin(), languages.end(),
                             [&](const std::string& l) { return ascii_iequals(l, e.language); });
    }
    if (selected) out.push_back(e);
  }
  return out;
}

}  // namespace qhv::install
