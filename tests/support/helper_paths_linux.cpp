/*
 * Passes paths through untranslated, outgoing ones made absolute so the server's working folder
 * doesn't matter.
 */
#include "support/helper_paths.h"

namespace qhv::test {

std::string native_path(const std::filesystem::path& local) { return std::filesystem::absolute(local).string(); }

std::filesystem::path local_path(const std::string& native) { return native; }

}  // namespace qhv::test
