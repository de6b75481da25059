#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/SingleInstance.h"
#include "platform/Spawner.h"
#include "platform/windows/single_instance_windows.h"
#include "platform/windows/text_windows.h"
#include "support/temp_dir.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

// What the running instance was told, waited for by the test.
class Received {
 public:
  std::function<void(SecondStart)> callback() {
    return [this](SecondStart start) {
      std::lock_guard lock(mutex_);
      starts_.push_back(std::move(start));
      changed_.notify_all();
    };
  }
  std::vector<SecondStart> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return starts_.size() >= count; });
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SecondStart> starts_;
};

// A later start in a process of its own, as a second launch of the program would be.
int second_start_in_child(const std::string& key, const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> all = {"--second-start", key};
  all.insert(all.end(), args.begin(), args.end());
  auto child = make_system_spawner()->spawn({test::self_exe(), all, cwd, true});
  EXPECT_TRUE(child.has_value()) << child.error().text();
  if (!child) return -1;
  return (*child)->wait().value().value_or(-1);
}

TEST(WindowsSingleInstance, a_second_start_hands_over_its_arguments_and_folder_and_ends) {
  const std::string key = test::unique_name("qhv-test-instance");
  Received received;
  auto first = acquire_single_instance(key, {}, {}, received.callback());
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(first->is_primary());

  qhv::test::TempDir dir;
  const fs::path folder = dir.path() / L"\u7b2c\u4e8c\u6b21 \u542f\u52a8";
  fs::create_directory(folder);
  const std::vector<std::string> args = {"--参数", "two words", "C:\\Games\\"};
  EXPECT_EQ(second_start_in_child(key, args, folder), 0);  // 0: confirmed by the running instance
  const auto starts = received.wait_for(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, args);
  EXPECT_EQ(starts[0].working_dir, win::path_text(folder));

  // Once the running instance ends, the next start runs.
  first->guard.reset();
  auto next = acquire_single_instance(key, {}, {}, [](SecondStart) {});
  ASSERT_TRUE(next.has_value()) << next.error().text();
  EXPECT_TRUE(next->is_primary());
}

TEST(WindowsSingleInstance, the_guard_is_keyed_by_the_identifier) {
  Received received;
  auto one = acquire_single_instance(test::unique_name("qhv-test-a"), {}, {}, received.callback());
  auto two = acquire_single_instance(test::unique_name("qhv-test-b"), {}, {}, received.callback());
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_TRUE(one->is_primary());
  EXPECT_TRUE(two->is_primary());
}

// Only the current user may open the pipe: that user owns it and its access list holds one
// entry, which allows that user; a client that connects and says nothing does not stop the guard.
TEST(WindowsSingleInstance, the_pipe_admits_the_current_user_alone) {
  const std::string key = test::unique_name("qhv-test-private");
  Received received;
  auto first = acquire_single_instance(key, {}, {}, received.callback());
  ASSERT_TRUE(first.has_value() && first->is_primary());

  const std::wstring pipe_name = win::single_instance_pipe_name(key).value();
  {
    win::Handle pipe(::CreateFileW(pipe_name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe) << win::system_text(::GetLastError());
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    wchar_t* owner_text = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(owner, &owner_text));
    EXPECT_EQ(std::wstring(owner_text), win::current_user_sid().value());
    ::LocalFree(owner_text);
    ASSERT_NE(dacl, nullptr);  // a missing list would let everyone in
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), &sid));
    EXPECT_EQ(std::wstring(sid), win::current_user_sid().value());
    ::LocalFree(sid);
    ::LocalFree(sd);
  }  // hangs up without a word

  EXPECT_EQ(second_start_in_child(key, {"after"}, {}), 0);
  const auto starts = received.wait_for(1);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args, std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace qhv::platform
