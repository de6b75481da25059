/*
 * Puts both kinds of secret store through the same cycle of reading, writing, replacing and
 * erasing, so they must behave alike. The cycle ends with the secret erased, which leaves no entry
 * behind in the user's Credential Manager when it passes.
 */
#include <gtest/gtest.h>

#include "platform/SecretStore.h"
#include "support/temp_dir.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

// Both stores keep a secret until it is replaced or erased.
void round_trip(SecretStore& store, const std::string& name) {
  // The name must be unused at this point; a leftover secret would fail the test here.
  EXPECT_EQ(store.read(name).value(), std::nullopt);
  ASSERT_TRUE(store.write(name, "密钥-AppKey-1").has_value());
  EXPECT_EQ(store.read(name).value(), std::optional<std::string>("密钥-AppKey-1"));
  ASSERT_TRUE(store.write(name, "second").has_value());
  EXPECT_EQ(store.read(name).value(), std::optional<std::string>("second"));
  ASSERT_TRUE(store.erase(name).has_value());
  EXPECT_EQ(store.read(name).value(), std::nullopt);
  EXPECT_TRUE(store.erase(name).has_value());  // erasing what is gone succeeds
}

TEST(WindowsSecretStore, the_credential_manager_keeps_erases_and_names_no_secret) {
  auto store = make_secret_store({{}, SecretService::WhenAvailable});
  ASSERT_TRUE(store.has_value()) << store.error().text();
  EXPECT_EQ((*store)->describe(), "Credential Manager");
  const std::string name = test::unique_name("qv_app_key");
  round_trip(**store, name);
  // Credential Manager accepts at most 2560 bytes for a secret, so 3000 must be refused.
  auto too_long = (*store)->write(name, std::string(3000, 's'));
  ASSERT_FALSE(too_long.has_value());
  // The secret consists of 's' alone, so any run of it in the message would mean the error quotes
  // the secret.
  EXPECT_EQ(too_long.error().text().find("sss"), std::string::npos);
}

TEST(WindowsSecretStore, the_file_store_keeps_and_erases) {
  qhv::test::TempDir dir;
  // Nothing creates this subfolder beforehand, so the store has to manage with a path that does
  // not exist yet.
  auto store = make_secret_store({dir.path() / L"\u914d\u7f6e", SecretService::Never});
  ASSERT_TRUE(store.has_value()) << store.error().text();
  round_trip(**store, "qv_app_key");
}

}  // namespace
}  // namespace qhv::platform
