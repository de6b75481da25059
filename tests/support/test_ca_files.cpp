// Where the test CA's files are, on both systems; TestCa::create is the system's own (made
// with OpenSSL on Linux, by the native test server on Windows).
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace qhv::test {

TestCa TestCa::in(const std::filesystem::path& folder) {
  return {folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
}

const TestCa& shared_test_ca() {
  // Removed when the binary ends; the files are tiny if a crash leaves them behind.
  static const TempDir folder;
  static const TestCa ca = TestCa::create(folder.path() / "ca");
  return ca;
}

}  // namespace qhv::test
