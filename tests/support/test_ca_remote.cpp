// The test CA where OpenSSL is not built (the Windows build under Wine): the native test
// server makes the files, and this program reads them where it wrote them.
#include "support/helper_paths.h"
#include "support/server_helper.h"
#include "support/test_ca.h"

namespace qhv::test {

TestCa TestCa::create(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  ServerHelper::must_start()->must({{"op", "make_ca"}, {"folder", native_path(folder)}});
  return in(folder);
}

}  // namespace qhv::test
