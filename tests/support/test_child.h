// A program a test starts and drives: its standard input and output through pipes (or the
// null device), every wait bounded, and the program ended and reaped with this object. One
// implementation per system (test_child_<system>.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv::test {

enum class ChildIo { Null, Pipes };               // standard input and output
enum class ChildErrors { Inherit, Null, ToFile };  // standard error: the test's own, none, a file

struct ChildStart {
  // The program's absolute path, then its arguments; UTF-8. On Windows a path rooted without
  // a drive ("/work/build/x.exe", as a cross build names its files) is on the current drive.
  std::vector<std::string> argv = {};
  std::optional<std::vector<std::string>> env = std::nullopt;  // "NAME=value" each; none: the test's own
  ChildIo io = ChildIo::Null;
  ChildErrors errors = ChildErrors::Inherit;
  std::filesystem::path error_file = {};  // with ChildErrors::ToFile, made anew
};

// How a wait ended.
struct ChildExit {
  bool ended = false;             // false: the limit passed, and the child was killed
  std::optional<int> code;        // none when it ended without one (Linux: by a signal)
};

class TestChild {
 public:
  // A child that cannot be started is a broken fixture: the test program stops with the
  // reason on its standard error.
  explicit TestChild(ChildStart start);
  // Kills the child if it still runs, and reaps it.
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  std::uint32_t pid() const;

  // Writes all of `bytes` to the child's input; false when it could not (the child ended, or
  // did not take them within `limit`).
  bool write(std::string_view bytes, std::chrono::milliseconds limit);
  // The next piece of the child's output: empty at its end or when nothing came within
  // `limit`.
  std::string read(std::chrono::milliseconds limit);
  void close_input();

  // Waits for the child's end; past `limit` it is killed. Call it once.
  ChildExit wait(std::chrono::milliseconds limit);

  // The child's peak memory so far (Linux VmHWM, Windows' peak working set), read while it
  // runs; 0 once it has ended.
  std::size_t peak_memory_bytes() const;
  // Its peak memory as the system gave it when wait() saw the end (Linux ru_maxrss, which
  // carries the spawning process's own peak across exec; Windows' peak working set); 0
  // when the system gave none.
  std::size_t final_peak_memory_bytes() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A path as UTF-8 text, for an argument.
std::string utf8_path(const std::filesystem::path& path);

}  // namespace qhv::test
