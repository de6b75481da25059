// The file store's size limit on every system: the Linux build and the Windows build under
// Wine run this file. What a write leaves behind, the next read accepts.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/SecretStore.h"
#include "platform/secrets_file.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using qhv::test::read_text;

class SecretsFileLimit : public ::testing::Test {
 protected:
  qhv::test::TempDir temp_;
  const fs::path& folder_ = temp_.path();

  // The stored file's text for one entry "qv_app_key" whose secret is `size` bytes of 'k'.
  static std::string file_of(std::size_t size) {
    return "{\n  \"qv_app_key\": \"" + std::string(size, 'k') + "\"\n}\n";
  }
  static constexpr std::size_t kFrame = 23;  // file_of(0).size()
};

TEST_F(SecretsFileLimit, a_write_that_would_pass_the_limit_is_refused_and_the_store_kept) {
  ASSERT_EQ(file_of(0).size(), kFrame);
  auto store = make_file_secret_store(folder_);
  ASSERT_TRUE(store->write("qv_app_key", "old-key").has_value());
  const std::string before = read_text(folder_ / kSecretsFileName);

  auto too_big = store->write("qv_app_key", std::string(kSecretsFileMaxBytes - kFrame + 1, 'k'));
  ASSERT_FALSE(too_big.has_value());
  EXPECT_NE(too_big.error().display().find("limit"), std::string::npos);
  EXPECT_EQ(too_big.error().display().find("kkk"), std::string::npos);
  EXPECT_EQ(read_text(folder_ / kSecretsFileName), before);
  EXPECT_FALSE(fs::exists(folder_ / (std::string(kSecretsFileName) + ".tmp")));

  // The largest file a write may leave is one the next store reads back.
  const std::string largest(kSecretsFileMaxBytes - kFrame, 'k');
  ASSERT_TRUE(store->write("qv_app_key", largest).has_value());
  EXPECT_EQ(read_text(folder_ / kSecretsFileName).size(), kSecretsFileMaxBytes);
  auto again = make_file_secret_store(folder_);
  EXPECT_EQ(again->read("qv_app_key").value(), std::optional<std::string>(largest));
}

TEST_F(SecretsFileLimit, a_file_past_the_limit_is_damaged_and_left_as_it_is) {
  const std::string text = file_of(kSecretsFileMaxBytes - kFrame + 1);
  std::ofstream(folder_ / kSecretsFileName, std::ios::binary) << text;
  auto store = make_file_secret_store(folder_);
  auto read = store->read("qv_app_key");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().display().find("damaged"), std::string::npos);
  EXPECT_EQ(read.error().display().find("kkk"), std::string::npos);
  EXPECT_FALSE(store->write("qv_app_key", "new-key").has_value());
  EXPECT_FALSE(store->erase("qv_app_key").has_value());
  EXPECT_EQ(read_text(folder_ / kSecretsFileName), text);
}

}  // namespace
}  // namespace qhv::platform
