// A certificate authority made at test time, and a server certificate it signed for
// 127.0.0.1, ::1 and localhost. Only clients given `ca_file` trust it.
#pragma once

#include <filesystem>

namespace qhv::test {

struct TestCa {
  std::filesystem::path ca_file;    // the CA certificate (PEM)
  std::filesystem::path cert_file;  // the server certificate (PEM)
  std::filesystem::path key_file;   // the server's private key (PEM)

  // Writes the three files into `folder`. Aborts the test binary if that fails.
  static TestCa create(const std::filesystem::path& folder);
  // The files that create() wrote into `folder` (by this process or by qhv-test-ca).
  static TestCa in(const std::filesystem::path& folder);
};

// One CA for the whole test binary, in a folder of its own that lives as long as the binary.
const TestCa& shared_test_ca();

}  // namespace qhv::test
