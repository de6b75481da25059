/*
 * Writes values with the raw Win32 registry calls and reads them back through the registry
 * interface, so that errors in the reader cannot cancel out against a matching writer. A TestKey
 * owns a uniquely named key for each test, creates it on the first write and removes it when the
 * test ends. The parameterised tests run once per registry view, and the key and the reader must
 * be given the same view to meet. The last test uses different views on purpose, to show that a
 * machine key does not leak from one into the other.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/windows/text_windows.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

// Native adds no flag, which leaves Windows to pick the view that fits the bitness of the calling
// process.
REGSAM view_flag(RegistryView view) {
  return view == RegistryView::Wow32 ? KEY_WOW64_32KEY : view == RegistryView::Wow64 ? KEY_WOW64_64KEY : 0;
}

// A key of the test's own below HKCU\Software (or HKLM), removed with its values at the end.
class TestKey {
 public:
  // Only chooses the name; the key itself appears with the first set().
  TestKey(HKEY root, RegistryView view)
      : root_(root), view_(view), path_("Software\\" + test::unique_name("qhv-test")) {}
  ~TestKey() { delete_tree(); }
  // A copy would delete the same key when it is destroyed, while the other object still uses it.
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;

  const std::string& path() const { return path_; }

  // Stores raw data, exactly as given (no terminator is added).
  void set(std::string_view subkey, std::string_view name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    const std::string full = subkey.empty() ? path_ : path_ + "\\" + std::string(subkey);
    // Opens the key if it exists and otherwise creates it with any missing parents, so set() can
    // be called repeatedly and for nested subkeys. A failed assertion here leaves set() only; the
    // calling test goes on.
    ASSERT_EQ(::RegCreateKeyExW(root_, win::widen(full).c_str(), 0, nullptr, 0, KEY_WRITE | view_flag(view_), nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    // REG_NONE serves as a request to create the key without storing a value.
    if (type != REG_NONE) {
      EXPECT_EQ(::RegSetValueExW(key, win::widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
                ERROR_SUCCESS);
    }
    ::RegCloseKey(key);
  }
  // The size covers every character in the string, including NULs, so the caller decides about the
  // terminator: three letters plus L'\0' are stored as 8 bytes.
  void set_text(std::string_view name, DWORD type, const std::wstring& text_with_nuls) {
    set({}, name, type, text_with_nuls.data(), static_cast<DWORD>(text_with_nuls.size() * sizeof(wchar_t)));
  }

 private:
  // RegDeleteTreeW with a null subkey empties the key but leaves the key itself, and
  // RegDeleteKeyExW refuses a key that still has subkeys, so both are needed in this order.
  // Results are ignored because a test may end before the key was made.
  void delete_tree() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root_, win::widen(path_).c_str(), 0, KEY_ALL_ACCESS | view_flag(view_), &key) == ERROR_SUCCESS) {
      ::RegDeleteTreeW(key, nullptr);
      ::RegCloseKey(key);
    }
    ::RegDeleteKeyExW(root_, win::widen(path_).c_str(), view_flag(view_), 0);
  }

  HKEY root_;
  // Used for both creation and deletion; with differing views the deletion could miss the key that
  // was written.
  RegistryView view_;
  std::string path_;
};

class WindowsRegistryViews : public testing::TestWithParam<RegistryView> {};

TEST_P(WindowsRegistryViews, reads_each_type_as_written_with_chinese_text) {
  const RegistryView view = GetParam();
  TestKey key(HKEY_CURRENT_USER, view);
  // The top bit is set, so a reader that went through a signed type would show up in the
  // comparison.
  const DWORD dword = 0xC0000005;
  key.set({}, "InstallFlags", REG_DWORD, &dword, sizeof dword);
  key.set_text("InstallLocation", REG_SZ, std::wstring(L"D:\\\u6e38\u620f\\Vorn") + L'\0');
  key.set_text("DataPath", REG_EXPAND_SZ, std::wstring(L"%LOCALAPPDATA%\\\u542f\u52a8\u5668") + L'\0');
  // The length 10 takes in the NULs that would otherwise end the text early: 1 character, NUL, 6
  // characters, NUL, and the literal's own NUL. One more is appended, and the surplus NULs must
  // not turn into empty lines in the expected text.
  key.set_text("Mirrors", REG_MULTI_SZ, std::wstring(L"\u7532\0second\0", 10) + L'\0');
  // Written without the terminating NUL, and with an odd byte count.
  const std::wstring bare = L"\u65e0\u7ed3\u675f";
  key.set({}, "NoTerminator", REG_SZ, bare.data(), static_cast<DWORD>(bare.size() * sizeof(wchar_t)));
  // Three characters are 6 bytes, so 7 are stored. The seventh comes from the terminator that
  // data() guarantees behind the text, so the read stays inside the buffer.
  key.set({}, "Odd", REG_SZ, bare.data(), static_cast<DWORD>(bare.size() * sizeof(wchar_t) + 1));
  const BYTE blob[] = {1, 2, 3};
  key.set({}, "Blob", REG_BINARY, blob, sizeof blob);
  // Two bytes under a type that needs four: the reader must report Other with dword 0, not 7.
  const BYTE short_dword[] = {7, 0};
  key.set({}, "ShortDword", REG_DWORD, short_dword, sizeof short_dword);
  // An empty name addresses the key's default value.
  key.set_text("", REG_SZ, std::wstring(L"\u9ed8\u8ba4") + L'\0');

  using Type = RegistryValue::Type;
  // The fields a type does not use are expected to stay 0 or empty.
  const struct {
    std::string_view name;
    Type type;
    std::uint32_t dword;
    std::string_view text;
  } cases[] = {
      {"InstallFlags", Type::Dword, 0xC0000005, ""},
      {"InstallLocation", Type::String, 0, "D:\\游戏\\Vorn"},
      {"DataPath", Type::ExpandString, 0, "%LOCALAPPDATA%\\启动器"},
      {"Mirrors", Type::MultiString, 0, "甲\nsecond"},
      {"NoTerminator", Type::String, 0, "无结束"},
      {"Odd", Type::String, 0, "无结束"},
      {"Blob", Type::Other, 0, ""},
      {"ShortDword", Type::Other, 0, ""},
      {"", Type::String, 0, "默认"},
  };
  const auto registry = make_system_registry();
  for (const auto& c : cases) {
    auto value = registry->read_value(RegistryHive::CurrentUser, key.path(), c.name, view);
    ASSERT_TRUE(value.has_value()) << c.name << ": " << value.error().text();
    // The outer result tells whether reading worked, the inner optional whether the value exists.
    ASSERT_TRUE(value->has_value()) << c.name;
    EXPECT_EQ((*value)->type, c.type) << c.name;
    EXPECT_EQ((*value)->dword, c.dword) << c.name;
    EXPECT_EQ((*value)->text, c.text) << c.name;
  }
}

TEST_P(WindowsRegistryViews, missing_values_and_keys_read_as_none) {
  const RegistryView view = GetParam();
  TestKey key(HKEY_CURRENT_USER, view);
  key.set({}, "", REG_NONE, nullptr, 0);  // the key alone
  const auto registry = make_system_registry();
  // Absence is a success that holds nullopt, not an error, both for a missing value and for a
  // missing key.
  EXPECT_EQ(registry->read_value(RegistryHive::CurrentUser, key.path(), "Absent", view).value(), std::nullopt);
  EXPECT_EQ(registry->read_value(RegistryHive::CurrentUser, key.path() + "\\没有", "Value", view).value(),
            std::nullopt);
  EXPECT_TRUE(registry->subkeys(RegistryHive::CurrentUser, key.path() + "\\没有", view).value().empty());
}

TEST_P(WindowsRegistryViews, lists_the_direct_subkeys) {
  const RegistryView view = GetParam();
  TestKey key(HKEY_CURRENT_USER, view);
  const DWORD one = 1;
  key.set("{卸载项-1}", "v", REG_DWORD, &one, sizeof one);
  key.set("Second Entry", "v", REG_DWORD, &one, sizeof one);
  // Nested lies one level deeper and must not appear in the list.
  key.set("Second Entry\\Nested", "v", REG_DWORD, &one, sizeof one);
  auto names = make_system_registry()->subkeys(RegistryHive::CurrentUser, key.path(), view);
  ASSERT_TRUE(names.has_value()) << names.error().text();
  // The order of enumeration is not relied on. Sorted by bytes, 'S' (0x53) comes before '{'
  // (0x7B).
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Second Entry", "{卸载项-1}"}));
}

INSTANTIATE_TEST_SUITE_P(BothViews, WindowsRegistryViews,
                         testing::Values(RegistryView::Wow32, RegistryView::Wow64, RegistryView::Native));

// Windows keeps HKLM\Software separately for 32-bit and 64-bit programs. Creating a key there
// normally needs administrator rights.
TEST(WindowsRegistry, the_32_bit_view_of_the_machine_keys_is_kept_apart) {
  TestKey key(HKEY_LOCAL_MACHINE, RegistryView::Wow32);
  const DWORD one = 1;
  key.set({}, "DesktopAppPath", REG_DWORD, &one, sizeof one);
  const auto registry = make_system_registry();
  auto in_32 = registry->read_value(RegistryHive::LocalMachine, key.path(), "DesktopAppPath", RegistryView::Wow32);
  ASSERT_TRUE(in_32.has_value()) << in_32.error().text();
  ASSERT_TRUE(in_32->has_value());
  EXPECT_EQ((*in_32)->dword, 1u);
  EXPECT_EQ(registry->read_value(RegistryHive::LocalMachine, key.path(), "DesktopAppPath", RegistryView::Wow64).value(),
            std::nullopt);
}

}  // namespace
}  // namespace qhv::platform
