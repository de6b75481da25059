// The reader of files from outside: what stands at a path may be anything, and only a regular
// file of at most its cap is read, without waiting on the rest.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCap = 1000;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Reads `path` on a thread of its own; a read that waits is a failure, and is then let go by
// a writer at the other end of the FIFO.
Result<std::string> read_unblocked(const fs::path& path, std::size_t cap) {
  auto reading = std::async(std::launch::async, [&] { return read_regular_file(path, cap); });
  if (reading.wait_for(test::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "the read of " << path << " waits";
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return reading.get();
}

bool make_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);  // the socket's file stays
  return bound;
}

bool make_sparse(const fs::path& path, std::uintmax_t size) {
  write_text(path, "");
  std::error_code ec;
  fs::resize_file(path, size, ec);
  return !ec;
}

struct Case {
  const char* name;
  std::function<bool(const fs::path& at, const fs::path& dir)> make;
  // The content read, or none when the read must be refused.
  std::optional<std::string> content;
  // For a refusal: whether it is the cap's.
  bool too_large = false;
};

TEST(ReadRegularFile, only_a_regular_file_within_its_cap_is_read_and_nothing_waits) {
  const std::string within(kCap, 'w');
  const std::vector<Case> cases = {
      {"regular file", [&](const fs::path& at, const fs::path&) { write_text(at, "abc"); return true; }, "abc"},
      {"empty file", [](const fs::path& at, const fs::path&) { write_text(at, ""); return true; }, ""},
      {"exactly the cap", [&](const fs::path& at, const fs::path&) { write_text(at, within); return true; },
       within},
      {"one byte past the cap",
       [&](const fs::path& at, const fs::path&) { write_text(at, within + "x"); return true; }, std::nullopt,
       true},
      // Refused on its size alone: reading it would take its terabyte of zeros into memory.
      {"sparse terabyte", [](const fs::path& at, const fs::path&) { return make_sparse(at, 1ull << 40); },
       std::nullopt, true},
      {"link to a regular file",
       [](const fs::path& at, const fs::path& dir) {
         write_text(dir / "real", "through");
         return ::symlink((dir / "real").c_str(), at.c_str()) == 0;
       },
       "through"},
      {"FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; }, std::nullopt},
      {"link to a FIFO",
       [](const fs::path& at, const fs::path& dir) {
         return ::mkfifo((dir / "pipe").c_str(), 0600) == 0 && ::symlink((dir / "pipe").c_str(), at.c_str()) == 0;
       },
       std::nullopt},
      {"link to /dev/zero", [](const fs::path& at, const fs::path&) { return ::symlink("/dev/zero", at.c_str()) == 0; },
       std::nullopt},
      {"socket", [](const fs::path& at, const fs::path&) { return make_socket(at); }, std::nullopt},
      {"folder", [](const fs::path& at, const fs::path&) { return fs::create_directory(at); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path at = dir.path() / "f";
    ASSERT_TRUE(c.make(at, dir.path()));
    auto read = read_unblocked(at, kCap);
    if (c.content) {
      ASSERT_TRUE(read.has_value()) << read.error().display();
      EXPECT_EQ(*read, *c.content);
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ErrorKind::Io);
    EXPECT_EQ(is_file_too_large(read.error()), c.too_large) << read.error().display();
  }
}

// The same door through FileSystem and File's mode for outside files: neither waits on a FIFO.
TEST(ReadRegularFile, the_file_system_and_the_regular_mode_refuse_a_fifo_without_waiting) {
  test::TempDir dir;
  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto through_files = std::async(std::launch::async, [&] { return make_system_file_system()->read_all(pipe, kCap); });
  auto opened = std::async(std::launch::async, [&] { return File::open(pipe, FileMode::ReadRegular); });
  const bool answered = test::eventually([&] {
    using std::chrono::seconds;
    return through_files.wait_for(seconds(0)) == std::future_status::ready &&
           opened.wait_for(seconds(0)) == std::future_status::ready;
  });
  if (!answered) {
    ADD_FAILURE() << "a read of the FIFO waits";
    for (int i = 0; i < 2; ++i) {
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_FALSE(through_files.get().has_value());
  EXPECT_FALSE(opened.get().has_value());
}

}  // namespace
}  // namespace qhv::platform
