// The AppKey commands over the file store, and their rows on the blocking pool.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_fixture.h"
#include "commands/secret_commands.h"
#include "platform/SecretStore.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AppKeyCommands, set_get_and_delete_the_one_entry) {
  test::TempDir dir;
  auto store = make_file_secret_store(dir.path());
  EXPECT_EQ(commands::get_app_key(*store).value(), nlohmann::json(nullptr));
  EXPECT_EQ(commands::set_app_key(*store, "key-1").value(), nlohmann::json(nullptr));
  EXPECT_EQ(commands::get_app_key(*store).value(), nlohmann::json("key-1"));
  EXPECT_EQ(store->read("qv_app_key").value(), std::optional<std::string>("key-1"));
  EXPECT_EQ(commands::delete_app_key(*store).value(), nlohmann::json(nullptr));
  EXPECT_EQ(commands::get_app_key(*store).value(), nlohmann::json(nullptr));
  EXPECT_EQ(commands::delete_app_key(*store).value(), nlohmann::json(nullptr));
}

TEST(AppKeyCommands, an_empty_key_is_refused_and_nothing_is_stored) {
  test::TempDir dir;
  auto store = make_file_secret_store(dir.path());
  auto refused = commands::set_app_key(*store, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_json_text(), R"({"kind":"other","message":"AppKey 不能为空"})");
  EXPECT_FALSE(fs::exists(dir.path() / "secrets.json"));
}

TEST(AppKeyCommands, a_damaged_store_rejects_get_with_an_error_that_holds_no_key) {
  test::TempDir dir;
  put(dir.path() / "secrets.json", "{\"qv_app_key\": \"s3cret");
  auto store = make_file_secret_store(dir.path());
  auto got = commands::get_app_key(*store);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_json_text().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace qhv::platform

namespace qhv::test {
namespace {

class AppKeyRows : public CommandFixture {
 protected:
  void use_store(std::shared_ptr<platform::SecretStore> store) {
    auto handle = std::make_shared<commands::AppHandle>(*app);
    handle->secrets = std::move(store);
    app = handle;
  }
};

TEST_F(AppKeyRows, the_three_rows_reach_the_store_from_the_blocking_pool) {
  use_store(platform::make_file_secret_store(dir.path()));
  EXPECT_EQ(call("get_app_key", "{}").answer.json, "null");
  auto set = call("set_app_key", R"({"key":"key-1"})");
  EXPECT_EQ(set.answer.json, "null");
  EXPECT_NE(set.thread, std::this_thread::get_id());
  EXPECT_EQ(call("get_app_key", "{}").answer.json, R"("key-1")");
  EXPECT_EQ(call("set_app_key", R"({"key":""})").answer.json,
            R"({"kind":"other","message":"AppKey 不能为空"})");
  EXPECT_EQ(call("delete_app_key", "{}").answer.json, "null");
  EXPECT_EQ(call("get_app_key", "{}").answer.json, "null");
}

TEST_F(AppKeyRows, without_a_store_every_row_answers_that_it_is_unavailable) {
  for (std::string name : {"get_app_key", "set_app_key", "delete_app_key"}) {
    EXPECT_EQ(call(name, R"({"key":"k"})").answer.json,
              R"({"kind":"other","message":"密钥存储不可用"})")
        << name;
  }
}

}  // namespace
}  // namespace qhv::test
