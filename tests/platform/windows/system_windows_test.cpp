/*
 * Exercises the remaining system services for real: process variables, volumes, random bytes,
 * threads with a chosen stack size, name resolution and opening files. Since the answers depend on
 * the machine, the tests mostly check relations that hold everywhere, such as free space not
 * exceeding the total, rather than fixed values. Where a value is set by the test itself, it is
 * read back by a second route.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "platform/Network.h"
#include "platform/Opener.h"
#include "platform/Random.h"
#include "platform/Spawner.h"
#include "platform/StackThread.h"
#include "platform/Volumes.h"
#include "platform/windows/text_windows.h"
#include "support/temp_dir.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

TEST(WindowsEnvironment, a_variable_the_process_sets_is_read_back_and_seen_by_the_c_runtime) {
  // The bytes C3 A9 are the UTF-8 form of U+00E9, which the wide comparison below expects as a
  // single character.
  set_process_variable("QHV_TEST_SET_VARIABLE", "caf\xc3\xa9 = 1");
  EXPECT_EQ(make_system_environment()->get("QHV_TEST_SET_VARIABLE"), "caf\xc3\xa9 = 1");
  // The C runtime keeps its own copy of the environment, which SetEnvironmentVariableW alone does
  // not update.
  const wchar_t* runtime_copy = ::_wgetenv(L"QHV_TEST_SET_VARIABLE");
  ASSERT_NE(runtime_copy, nullptr);
  EXPECT_EQ(std::wstring(runtime_copy), L"caf\u00e9 = 1");
  set_process_variable("QHV_TEST_SET_VARIABLE", "");
}

TEST(WindowsVolumes, drive_c_is_listed_with_consistent_sizes) {
  auto volumes = make_system_volumes()->list();
  ASSERT_TRUE(volumes.has_value()) << volumes.error().text();
  const auto c = std::find_if(volumes->begin(), volumes->end(),
                              [](const VolumeInfo& v) { return v.mount_point == std::filesystem::path(L"C:\\"); });
  ASSERT_NE(c, volumes->end());
  EXPECT_GT(c->total_bytes, 0u);
  // The space open to the caller can be smaller than the volume's free space where disk quotas
  // apply, hence "at most" and not "equal".
  EXPECT_LE(c->free_bytes, c->total_free_bytes);
  EXPECT_LE(c->total_free_bytes, c->total_bytes);
}

TEST(WindowsVolumes, free_space_of_a_path_not_made_yet_is_that_of_its_nearest_folder) {
  qhv::test::TempDir dir;
  const auto volumes = make_system_volumes();
  auto nearest = volumes->free_bytes(dir.path());
  // Two levels are missing, so looking at the direct parent alone would not find an existing
  // folder.
  auto planned = volumes->free_bytes(dir.path() / L"\u5c1a\u672a" / L"\u521b\u5efa");
  ASSERT_TRUE(nearest.has_value() && planned.has_value());
  EXPECT_GT(*planned, 0u);
  // The same volume: both answers lie close together (other programs write meanwhile).
  const auto gap = *planned > *nearest ? *planned - *nearest : *nearest - *planned;
  // 1ull << 30 allows a difference of 1 GiB.
  EXPECT_LT(gap, 1ull << 30);
}

TEST(WindowsRandom, fills_buffers_with_fresh_bytes) {
  std::array<std::byte, 64> a{}, b{};
  ASSERT_TRUE(fill_random(a).has_value());
  ASSERT_TRUE(fill_random(b).has_value());
  // Two fresh 64-byte buffers match with a chance of 1 in 2^512, so equality means the bytes are
  // not random. The next check catches buffers left at zero.
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::byte, 64>{}));
  const Uuid uuid = random_uuid_v4().value();
  // A version 4 UUID carries 4 in the upper half of byte 6 and the bits 10 at the top of byte 8,
  // which therefore lies between 0x80 and 0xBF.
  EXPECT_EQ(uuid[6] >> 4, 4);
  EXPECT_EQ(uuid[8] >> 6, 2);
}

// 6 MiB of locals overflow the main thread's stack, but not an 8 MiB thread's.
TEST(WindowsStackThread, work_gets_the_stack_it_asked_for) {
  std::size_t sum = 1;
  auto deep = [&sum] {
    // volatile keeps the compiler from dropping the block, and writing both ends makes the stack
    // really reach across all 6 MiB.
    volatile char block[6 << 20];
    block[0] = 1;
    block[sizeof block - 1] = 2;
    sum = static_cast<std::size_t>(block[0] + block[sizeof block - 1]);
  };
  // The work writes to a local of this test by reference, so the call must not return before the
  // work is done. The sum starts at 1, so 3 also proves that the work ran.
  ASSERT_TRUE(run_on_stack_thread(8 << 20, deep).has_value());
  EXPECT_EQ(sum, 3u);
}

TEST(WindowsNetwork, resolves_the_loopback_name_and_words_socket_errors) {
  auto addresses = make_system_resolver()->resolve("localhost");
  ASSERT_TRUE(addresses.has_value()) << addresses.error().text();
  // Whether IPv4 or IPv6 comes first, or is present at all, depends on the system, so either
  // loopback address will do.
  EXPECT_TRUE(std::any_of(addresses->begin(), addresses->end(),
                          [](const std::string& a) { return a == "127.0.0.1" || a == "::1"; }));
  const std::string refused = network_error_text(std::error_code(WSAECONNREFUSED, std::system_category()));
  EXPECT_EQ(refused, win::system_text(WSAECONNREFUSED) + " (os error 10061)");
  // Cut at the NUL, the name would become "a" and a different host would be looked up.
  EXPECT_FALSE(make_system_resolver()->resolve(std::string("a\0b", 3)).has_value());
}

// Never a web address here: Wine would hand it to the host's browser.
TEST(WindowsOpener, a_missing_file_is_refused_with_the_systems_reason) {
  qhv::test::TempDir dir;
  const std::string missing = win::path_text(dir.path() / L"\u7f3a\u5931" / L"\u8bf4\u660e.txt");
  auto opened = make_system_opener(make_system_spawner())->open(missing);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), ErrorKind::Other);
  // Only the form of the suffix is checked, since the error number is left open.
  EXPECT_NE(opened.error().text().find("(os error "), std::string::npos) << opened.error().text();
  EXPECT_FALSE(make_system_opener(make_system_spawner())->open("").has_value());
}

}  // namespace
}  // namespace qhv::platform
