// qhv-test-ca FOLDER: writes a throw-away test CA and its server certificate for 127.0.0.1
// into FOLDER, for scripts that must trust the CA before a test server exists (a Windows
// host under Wine trusts only the system's store).
#include <cstdio>

#include "support/test_ca.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const qhv::test::TestCa ca = qhv::test::TestCa::create(argv[1]);
  std::printf("%s\n", ca.ca_file.c_str());
  return 0;
}
