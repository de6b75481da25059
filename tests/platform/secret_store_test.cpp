/*
 * Runs the file-backed secret store against a real temporary folder and looks both at what the
 * store returns and at what lies on the disk: content, permission bits and leftover temp files.
 * Reads give an optional inside a result, so "no such entry" and "could not read" stay apart.
 * Damaged files must be reported without leaking a secret and must survive later writes and
 * erases. The last tests cover the factory's choice of the file store and its need for a folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/SecretStore.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using qhv::test::read_text;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the store
// sees the whole text. Binary mode keeps the bytes exactly as given.
void put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Masking with 0777 drops the file type bits: a regular file's 0100600 becomes 0600. If stat fails
// the test is marked failed and the zeroed struct yields 0.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// Members are built in the order declared, so dir has to come first: folder, file and store derive
// from it. Destruction runs in reverse, so the store goes before its folder is removed. The
// "config" folder is not created here.
class FileSecretStoreTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path folder = dir.path() / "config";
  fs::path file = folder / "secrets.json";
  std::unique_ptr<SecretStore> store = make_file_secret_store(folder);
};

TEST_F(FileSecretStoreTest, round_trip_keeps_each_entry_and_replaces_on_write) {
  // Before the first write there is no file at all, and that reads as a successful "no entry", not
  // as an error.
  EXPECT_EQ(store->read("qv_app_key").value(), std::nullopt);
  ASSERT_TRUE(store->write("qv_app_key", "key-1"));
  ASSERT_TRUE(store->write("other", "x y \"z\" 钥"));
  ASSERT_TRUE(store->write("qv_app_key", "key-2"));

  // A fresh store reads what the first one wrote.
  auto again = make_file_secret_store(folder);
  EXPECT_EQ(again->read("qv_app_key").value(), std::optional<std::string>("key-2"));
  EXPECT_EQ(again->read("other").value(), std::optional<std::string>("x y \"z\" 钥"));
  // Comparing parsed JSON checks the entries and their number without tying the test to member
  // order or whitespace.
  EXPECT_EQ(nlohmann::json::parse(read_text(file)),
            (nlohmann::json{{"other", "x y \"z\" 钥"}, {"qv_app_key", "key-2"}}));

  ASSERT_TRUE(again->erase("qv_app_key"));
  // The erase went through the other store object, so this one has to notice a change made to the
  // file behind its back. Serving entries remembered from its own writes would fail here.
  EXPECT_EQ(store->read("qv_app_key").value(), std::nullopt);
  EXPECT_EQ(store->read("other").value(), std::optional<std::string>("x y \"z\" 钥"));
}

TEST_F(FileSecretStoreTest, file_is_private_even_with_an_open_umask_and_a_stale_temp_file) {
  // The umask belongs to the whole process. With 0 it strips no bits, so the 0600 expected below
  // must come from the store itself.
  const mode_t old_mask = ::umask(0);
  fs::create_directories(folder);
  // Opening an existing file keeps its old mode, so a store that merely truncated this 0666
  // leftover and renamed it would end up with a readable secrets file.
  put(folder / "secrets.json.tmp", "left by a crash");
  ::chmod((folder / "secrets.json.tmp").c_str(), 0666);
  ASSERT_TRUE(store->write("qv_app_key", "key-1"));
  ::umask(old_mask);

  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(folder / "secrets.json.tmp"));
  EXPECT_EQ(store->read("qv_app_key").value(), std::optional<std::string>("key-1"));
}

TEST_F(FileSecretStoreTest, a_write_replaces_the_file_instead_of_rewriting_it_in_place) {
  ASSERT_TRUE(store->write("qv_app_key", "old"));
  // A second name for the old file: a rename leaves it alone, an in-place rewrite would not.
  const fs::path old_link = dir.path() / "old-link";
  // Both names refer to the same inode at this point, so any write into that inode would show
  // through old_link.
  fs::create_hard_link(file, old_link);
  ASSERT_TRUE(store->write("qv_app_key", "new"));

  EXPECT_EQ(nlohmann::json::parse(read_text(old_link))["qv_app_key"], "old");
  EXPECT_EQ(nlohmann::json::parse(read_text(file))["qv_app_key"], "new");
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(FileSecretStoreTest, erasing_a_missing_entry_succeeds_and_creates_nothing) {
  ASSERT_TRUE(store->erase("qv_app_key"));
  EXPECT_FALSE(fs::exists(folder));

  ASSERT_TRUE(store->write("other", "1"));
  // The raw text is compared, not the parsed JSON: erasing an absent entry may not even reformat
  // the file.
  const std::string before = read_text(file);
  ASSERT_TRUE(store->erase("qv_app_key"));
  EXPECT_EQ(read_text(file), before);
}

TEST_F(FileSecretStoreTest, a_damaged_file_is_reported_without_its_content_and_left_as_it_is) {
  const std::string cases[] = {
      "{\"qv_app_key\": \"s3cret-value",                             // cut short
      "\xEF\xBB\xBF{\"qv_app_key\": \"s3cret-value\"}",              // byte-order mark
      "{\"qv_app_key\": \"s3cret-value\", \"qv_app_key\": \"s3cret-value\"}",  // repeated
      "[\"s3cret-value\"]",                                          // not an object
      "{\"qv_app_key\": [\"s3cret-value\"]}",                        // not a text
      "",                                                            // empty
  };
  fs::create_directories(folder);
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    put(file, text);
    auto read = store->read("qv_app_key");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind(), ErrorKind::Other);
    // The message must name the problem and the file, yet hold no part of the secret. JSON parsers
    // often quote the text they stopped at, so passing such a message on unchanged would fail the
    // last of these checks.
    EXPECT_NE(read.error().display().find("damaged"), std::string::npos);
    EXPECT_NE(read.error().display().find(file.string()), std::string::npos);
    EXPECT_EQ(read.error().display().find("s3cret"), std::string::npos);

    // Neither a write nor an erase replaces what may still hold the user's key.
    EXPECT_FALSE(store->write("qv_app_key", "new-key"));
    EXPECT_FALSE(store->erase("qv_app_key"));
    EXPECT_EQ(read_text(file), text);
  }
}

TEST_F(FileSecretStoreTest, a_file_that_cannot_be_read_is_an_io_error) {
  // The path exists but cannot be read as a file. This must come back as Io, distinct from the
  // Other kind used for damaged content.
  fs::create_directories(file);  // a folder where the file should be
  auto read = store->read("qv_app_key");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::Io);
}

TEST_F(FileSecretStoreTest, a_secret_that_is_not_utf8_is_refused_without_being_quoted) {
  // The byte 0xFF never occurs in UTF-8, so the secret cannot be stored as JSON text. The refusal
  // has to come before anything is created, as the missing file below shows.
  auto written = store->write("qv_app_key", "bad\xFFkey");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display().find("bad"), std::string::npos);
  EXPECT_FALSE(fs::exists(file));
}

TEST(SecretStoreFactory, without_a_session_bus_the_file_store_is_used) {
  test::TempDir dir;
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The value is copied before unsetenv because the pointer from getenv may not stay valid once
  // the environment changes.
  const std::string saved_value = saved != nullptr ? saved : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The variable needs to be absent only while the factory chooses. It is put back before the
  // first assertion, so a failing ASSERT cannot leave the process without it.
  auto store = make_secret_store({.folder = dir.path(), .service = SecretService::WhenAvailable});
  if (saved != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_value.c_str(), 1);

  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->describe(), (dir.path() / "secrets.json").string());
  ASSERT_TRUE((*store)->write("qv_app_key", "k"));
  EXPECT_TRUE(fs::exists(dir.path() / "secrets.json"));
}

TEST(SecretStoreFactory, the_file_store_needs_a_folder) {
  auto store = make_secret_store({.folder = {}, .service = SecretService::Never});
  EXPECT_FALSE(store);
}

}  // namespace
}  // namespace qhv::platform
