// The central-directory reader and its decoders over any bytes, and the offline package
// classification and survey over the same file. The archive is opened by path, as the
// program opens it, from one file per process on a memory file system.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "offline/classify.h"
#include "zip_limits.h"

namespace {

const std::filesystem::path& archive_path() {
  static const std::filesystem::path path = [] {
    const char* shm = "/dev/shm";
    const std::filesystem::path dir = std::filesystem::is_directory(shm)
                                          ? std::filesystem::path(shm)
                                          : std::filesystem::temp_directory_path();
    return dir / ("qhv-fuzz-zip-index-" + std::to_string(::getpid()) + ".zip");
  }();
  return path;
}

struct RemoveAtExit {
  ~RemoveAtExit() {
    std::error_code ec;
    std::filesystem::remove(archive_path(), ec);
  }
} remove_at_exit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(archive_path().c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) return 0;

  // A refusal or a survey is all they answer; the fuzzer looks for crashes and leaks.
  (void)qhv::offline::detect_offline_shape(archive_path());

  auto zip = qhv::zip::ZipArchive::open(archive_path());
  if (!zip) return 0;
  std::uint64_t budget = qhv::fuzz::kMaxOutput;
  std::uint64_t packed = 0;  // the entries that open never share archive bytes
  for (std::size_t i = 0; i < zip->size(); ++i) {
    qhv::fuzz::check_name(zip->entry(i));
    auto reader = zip->open_entry(i);
    if (!reader) continue;
    packed += reader->entry().compressed_size;
    if (packed > size) __builtin_trap();
    if (i < qhv::fuzz::kMaxEntries) qhv::fuzz::drain(*reader, budget);
  }
  return 0;
}
