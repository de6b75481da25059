// The transactional writer over a temporary tree, with each file operation failing in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "config_sync/journal.h"
#include "config_sync/writer.h"
#include "config_tree.h"
#include "support/fake_file_system.h"
#include "support/ill_formed_name.h"
#include "support/temp_dir.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using config_sync::ConfigFileWrite;
using config_sync::write_config_files_atomically;
using Op = FailingFileSystem::Op;

class Writer : public ::testing::Test {
 protected:
  // A replaced file, a created one (in a folder that does not exist yet) and a removed one.
  Writer() { reset(); }
  void reset() const {
    fs::remove(b());
    write_file(a(), "old a\r\n");
    write_file(c(), "\xEF\xBB\xBFold c");
  }
  fs::path a() const { return dir.path() / "Vorn" / "local" / "settings.cfg"; }
  fs::path b() const { return dir.path() / "Vorn" / "profile" / "profile.cfg"; }
  fs::path c() const { return dir.path() / "Vorn_fnf" / "local" / "settings.cfg"; }
  // The launcher's configuration folder, where the write keeps its journal.
  fs::path journal() const { return dir.path() / "config"; }

  std::vector<ConfigFileWrite> writes() const {
    return {{a(), "new a\r\n"}, {b(), "\xEF\xBB\xBFnew b"}, {c(), std::nullopt}};
  }

  // Every file below the tree with its bytes: shows both contents and stray side files.
  std::map<fs::path, std::string> files() const {
    std::map<fs::path, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      if (!entry.is_directory()) out[entry.path()] = read_text(entry.path());
    }
    return out;
  }

  // In memory where possible: the crash tests run the write dozens of times.
  TempDir dir{fast_temp_base()};
  FailingFileSystem fake;
};

TEST_F(Writer, replaces_creates_and_removes_leaving_no_side_file) {
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), writes()));
  const std::map<fs::path, std::string> expected = {{a(), "new a\r\n"}, {b(), "\xEF\xBB\xBFnew b"}};
  EXPECT_EQ(files(), expected);
}

TEST_F(Writer, any_failing_step_leaves_every_target_as_it_was) {
  const auto before = files();
  for (Op op : {Op::CreateFolders, Op::Attributes, Op::WriteNew, Op::ReadAll, Op::KeepCopy, Op::Replace}) {
    // The nth call of the operation fails, for every n the call makes.
    for (std::size_t nth = 1;; ++nth) {
      FailingFileSystem failing;
      failing.fail_call(op, nth);
      Status status = write_config_files_atomically(failing, journal(), writes());
      if (failing.count(op) < nth) {
        ASSERT_TRUE(status) << static_cast<int>(op) << " " << nth;
        reset();
        break;
      }
      EXPECT_FALSE(status) << static_cast<int>(op) << " " << nth;
      if (!status) {
        EXPECT_EQ(status.error().kind(), ErrorKind::Io) << status.error().display();
      }
      EXPECT_EQ(files(), before) << static_cast<int>(op) << " " << nth;
    }
    EXPECT_EQ(files(), before);
  }
}

TEST_F(Writer, a_read_back_that_differs_undoes_everything) {
  const auto before = files();
  // Reads: the two temps, then the two written targets.
  const std::vector<std::string> texts = {
      "临时配置文件校验失败", "临时配置文件校验失败",
      "写入后校验失败：" + a().string(), "写入后校验失败：" + b().string()};
  for (std::size_t nth = 1; nth <= texts.size(); ++nth) {
    FailingFileSystem corrupting;
    corrupting.corrupt_read(nth);
    Status status = write_config_files_atomically(corrupting, journal(), writes());
    ASSERT_FALSE(status) << nth;
    EXPECT_EQ(status.error().display(), texts[nth - 1]);
    EXPECT_EQ(files(), before) << nth;
  }
}

TEST_F(Writer, a_failed_undo_keeps_the_original_and_names_it) {
  // After the journal's two renames, the fifth rename (c to its rollback) fails; putting a
  // back (the sixth) fails too.
  fake.fail_call(Op::Replace, 5);
  fake.fail_call(Op::Replace, 6);
  Status status = write_config_files_atomically(fake, journal(), writes());
  ASSERT_FALSE(status);
  const std::string text = status.error().display();
  const std::string prefix = "配置文件还原失败，原文件保留在：";
  ASSERT_TRUE(text.starts_with(prefix)) << text;
  const fs::path kept = text.substr(prefix.size());
  EXPECT_EQ(kept.parent_path(), a().parent_path());
  EXPECT_EQ(read_text(kept), "old a\r\n");
  EXPECT_FALSE(fs::exists(b()));  // the created file was removed
  EXPECT_EQ(read_text(c()), "\xEF\xBB\xBFold c");
}

TEST_F(Writer, a_read_only_target_fails_before_anything_is_touched) {
  write_file(b(), "old b");
  fs::permissions(b(), fs::perms::owner_write, fs::perm_options::remove);
  const auto before = files();
  Status status = write_config_files_atomically(fake, journal(), writes());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "文件为只读，无法写入：" + b().string());
  EXPECT_EQ(files(), before);
  // Only the journal was renamed into place.
  for (const auto& call : fake.calls) {
    if (call.op == Op::Replace) {
      EXPECT_EQ(call.second.parent_path(), journal()) << call.second;
    }
  }
}

TEST_F(Writer, side_files_carry_the_name_a_fresh_call_id_and_the_position) {
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), writes()));
  std::vector<std::string> temps;
  std::vector<std::string> rollbacks;
  for (const auto& call : fake.calls) {
    if (call.path.parent_path() == journal()) continue;
    if (call.op == Op::WriteNew) temps.push_back(call.path.string());
    if (call.op == Op::KeepCopy) rollbacks.push_back(call.second.string());
  }
  ASSERT_EQ(temps.size(), 2u);
  ASSERT_EQ(rollbacks.size(), 1u);
  std::smatch m;
  const std::regex temp1(std::regex_replace((b().parent_path() / "").string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                         R"(\.profile\.cfg\.([0-9a-f]{32})\.1\.tmp)");
  ASSERT_TRUE(std::regex_match(temps[1], m, temp1)) << temps[1];
  const std::string call_id = m[1];
  EXPECT_EQ(rollbacks[0], (a().parent_path() / (".settings.cfg." + call_id + ".0.rollback")).string());
  EXPECT_EQ(config_sync::temp_path_for("profile.cfg", call_id, 2), fs::path("./.profile.cfg." + call_id + ".2.tmp"));
  // A name with no exact UTF-8 form gives way to the fallback name.
  EXPECT_EQ(config_sync::rollback_path_for(fs::path("x") / ill_formed_name(), call_id, 0),
            fs::path("x") / (".config.cfg." + call_id + ".0.rollback"));

  FailingFileSystem second;
  ASSERT_TRUE(write_config_files_atomically(second, journal(), {{a(), "again"}}));
  ASSERT_FALSE(second.calls.empty());
  for (const auto& call : second.calls) EXPECT_EQ(call.path.string().find(call_id), std::string::npos);
}

TEST_F(Writer, removing_a_missing_target_and_an_empty_list_change_nothing) {
  const auto before = files();
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), {}));
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), {{b(), std::nullopt}}));
  EXPECT_EQ(files(), before);
}

TEST_F(Writer, a_write_cut_short_at_any_step_is_recovered_all_old_or_all_new) {
  const auto before = files();
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), writes()));
  const auto after = files();
  reset();
  const auto real = platform::make_system_file_system();
  // The write dies at each of its steps in turn; in the second run a read-back that differs
  // sends it into its undo first, so the crash also lands inside the undo.
  for (const bool undoing : {false, true}) {
    std::size_t steps = 0;
    for (;; ++steps) {
      SCOPED_TRACE(::testing::Message() << (undoing ? "undoing, " : "") << "step " << steps);
      FailingFileSystem crashing;
      crashing.crash_after(steps);
      if (undoing) crashing.corrupt_read(4);  // the second target's read-back
      const Status status = write_config_files_atomically(crashing, journal(), writes());
      if (!crashing.crashed()) {
        EXPECT_EQ(status.has_value(), !undoing);
        EXPECT_EQ(files(), undoing ? before : after);
        break;
      }
      ASSERT_TRUE(config_sync::recover_config_transaction(*real, journal()));
      const auto recovered = files();
      // A write that answered success stays new: only its clean-up was cut short.
      if (status) {
        EXPECT_EQ(recovered, after);
      } else {
        EXPECT_TRUE(recovered == before || recovered == after) << ::testing::PrintToString(recovered);
      }
      reset();
    }
    // Journal, three temps and rollbacks, renames, removals: many more steps than entries.
    EXPECT_GT(steps, 10u);
  }
}

TEST_F(Writer, the_next_write_finishes_one_a_crash_cut_short) {
  FailingFileSystem crashing;
  // The journal (folder, file, rename), the three folders and two temps, the journal again,
  // a's original kept and its new file renamed in: the write dies before b's.
  crashing.crash_after(13);
  ASSERT_FALSE(write_config_files_atomically(crashing, journal(), writes()));
  ASSERT_EQ(read_text(a()), "new a\r\n");
  ASSERT_FALSE(fs::exists(b()));
  ASSERT_TRUE(write_config_files_atomically(fake, journal(), {{b(), "only b"}}));
  const std::map<fs::path, std::string> expected = {{a(), "old a\r\n"}, {b(), "only b"}, {c(), "\xEF\xBB\xBFold c"}};
  EXPECT_EQ(files(), expected);
}

TEST_F(Writer, a_file_made_after_a_crash_before_any_target_changed_is_left_alone) {
  FailingFileSystem crashing;
  crashing.crash_after(5);  // the journal (folder, file, rename), a's folder and temp
  ASSERT_FALSE(write_config_files_atomically(crashing, journal(), writes()));
  write_file(b(), "the game's own");  // b did not exist when the write began
  ASSERT_TRUE(config_sync::recover_config_transaction(fake, journal()));
  const std::map<fs::path, std::string> expected = {
      {a(), "old a\r\n"}, {b(), "the game's own"}, {c(), "\xEF\xBB\xBFold c"}};
  EXPECT_EQ(files(), expected);
}

TEST_F(Writer, an_unreadable_journal_is_removed_and_names_nothing) {
  // Cut short, and past the reader's cap (a run of valid lines).
  const std::string head = "qhv config transaction 1\ncommit\n0123456789abcdef0123456789abcdef\n";
  for (const std::string& text : {head, head + "1\n" + std::string(1024 * 1024, 'a') + "\n"}) {
    write_file(config_sync::journal_path(journal()), text);
    const auto before = files();
    ASSERT_TRUE(config_sync::recover_config_transaction(fake, journal()));
    auto expected = before;
    expected.erase(config_sync::journal_path(journal()));
    EXPECT_EQ(files(), expected);
  }
}

TEST_F(Writer, a_journal_reads_back_as_written_and_refuses_side_names_of_its_own_making) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  config_sync::Journal journal{config_sync::JournalPhase::Commit, id, {}};
  journal.entries.push_back({a(), config_sync::temp_path_for(a(), id, 0), config_sync::rollback_path_for(a(), id, 0), true});
  const fs::path odd = fs::path("x") / ill_formed_name();
  journal.entries.push_back({odd, std::nullopt, config_sync::rollback_path_for(odd, id, 1), false});
  const std::string text = config_sync::journal_text(journal);
  EXPECT_EQ(config_sync::read_journal_text(text), journal);
  // A side name that is not the one the call id gives its target (here: another position).
  journal.entries[1].rollback = config_sync::rollback_path_for(odd, id, 0);
  EXPECT_EQ(config_sync::read_journal_text(config_sync::journal_text(journal)), std::nullopt);
  for (const std::string& cut : {text.substr(0, text.size() - 1), text + "x", std::string("x") + text}) {
    EXPECT_EQ(config_sync::read_journal_text(cut), std::nullopt) << cut;
  }
}

}  // namespace
}  // namespace qhv::test
