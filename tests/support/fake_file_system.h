// The system's file operations, passed through, with one chosen operation failing on its
// Nth call, a disk that fills up during a chosen write, a crash at a chosen step, and a log
// of the calls made.
#pragma once

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace qhv::test {

class FailingFileSystem final : public platform::FileSystem {
 public:
  enum class Op { Attributes, ReadAll, WriteNew, KeepCopy, Replace, Remove, RemoveTree, CreateFolders,
                  Canonical, List };

  struct Call {
    Op op;
    std::filesystem::path path;
    std::filesystem::path second;
  };

  // Fails the `nth` (1-based) call of `op` with an io error; may be given several times.
  void fail_call(Op op, std::size_t nth) { failures_.push_back({op, nth}); }
  // The first write_new of a path that `matches` accepts writes half its bytes and then
  // fails as a full disk does, leaving that half behind.
  void fill_disk_on(std::function<bool(const std::filesystem::path&)> matches) {
    fill_disk_on_ = std::move(matches);
  }
  // From the change after the first `changes` (a file written, kept, renamed or removed, a
  // folder made) on, nothing more reaches the disk and every call fails, as if the process
  // had died there; a write cut by it leaves half its bytes.
  void crash_after(std::size_t changes) { crash_after_ = changes; }
  bool crashed() const { return crashed_; }
  // Changes what read_all answers for the `nth` read, to show a read-back that differs.
  void corrupt_read(std::size_t nth) { corrupt_nth_ = nth; }

  std::size_t count(Op op) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c.op == op ? 1 : 0;
    return n;
  }

  mutable std::vector<Call> calls;
  // Called before each call is made (a test's child reports its progress through it).
  std::function<void(Op)> before_each_call;

  Result<std::optional<platform::EntryAttributes>> attributes(const std::filesystem::path& path,
                                                              platform::Links links) const override {
    QHV_TRY(note(Op::Attributes, path));
    return real_->attributes(path, links);
  }
  using platform::FileSystem::read_all;
  Result<std::string> read_all(const std::filesystem::path& path, std::size_t cap) const override {
    QHV_TRY(note(Op::ReadAll, path));
    auto bytes = real_->read_all(path, cap);
    if (bytes && count(Op::ReadAll) == corrupt_nth_) bytes->push_back('!');
    return bytes;
  }
  Status write_new(const std::filesystem::path& path, std::string_view bytes) const override {
    if (Status noted = note(Op::WriteNew, path); !noted) {
      if (torn_) (void)real_->write_new(path, bytes.substr(0, bytes.size() / 2));
      torn_ = false;
      return noted;
    }
    if (fill_disk_on_ && fill_disk_on_(path)) {
      fill_disk_on_ = nullptr;
      (void)real_->write_new(path, bytes.substr(0, bytes.size() / 2));
      return fail(LauncherError::io_errno(ENOSPC));
    }
    return real_->write_new(path, bytes);
  }
  Status keep_copy(const std::filesystem::path& original, const std::filesystem::path& copy) const override {
    QHV_TRY(note(Op::KeepCopy, original, copy));
    return real_->keep_copy(original, copy);
  }
  Status replace(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    QHV_TRY(note(Op::Replace, from, to));
    return real_->replace(from, to);
  }
  Status remove(const std::filesystem::path& path) const override {
    QHV_TRY(note(Op::Remove, path));
    return real_->remove(path);
  }
  Status remove_tree(const std::filesystem::path& path) const override {
    QHV_TRY(note(Op::RemoveTree, path));
    return real_->remove_tree(path);
  }
  Status create_folders(const std::filesystem::path& path) const override {
    QHV_TRY(note(Op::CreateFolders, path));
    return real_->create_folders(path);
  }
  Result<std::filesystem::path> canonical(const std::filesystem::path& path) const override {
    QHV_TRY(note(Op::Canonical, path));
    return real_->canonical(path);
  }
  Result<std::vector<std::filesystem::path>> list(const std::filesystem::path& folder) const override {
    QHV_TRY(note(Op::List, folder));
    return real_->list(folder);
  }

 private:
  Status note(Op op, const std::filesystem::path& path, const std::filesystem::path& second = {}) const {
    if (before_each_call) before_each_call(op);
    calls.push_back({op, path, second});
    if (crashed_) return fail(LauncherError::io_message("crashed"));
    const bool change = op == Op::WriteNew || op == Op::KeepCopy || op == Op::Replace || op == Op::Remove ||
                        op == Op::RemoveTree || op == Op::CreateFolders;
    if (change && crash_after_) {
      if (changes_ == *crash_after_) {
        crashed_ = true;
        torn_ = op == Op::WriteNew;
        return fail(LauncherError::io_message("crashed"));
      }
      ++changes_;
    }
    for (const auto& [failing, nth] : failures_) {
      if (failing == op && count(op) == nth) return fail(LauncherError::io_message("injected failure"));
    }
    return {};
  }

  std::shared_ptr<const platform::FileSystem> real_ = platform::make_system_file_system();
  std::vector<std::pair<Op, std::size_t>> failures_;
  std::size_t corrupt_nth_ = 0;
  mutable std::function<bool(const std::filesystem::path&)> fill_disk_on_;
  std::optional<std::size_t> crash_after_;
  mutable std::size_t changes_ = 0;
  mutable bool crashed_ = false;
  mutable bool torn_ = false;
};

}  // namespace qhv::test
