/*
 * Writes undo journals into a temporary state folder and reads them back from disk, so the checks
 * bear on what is in the files rather than on the writer's memory. A run goes through Open, then
 * WillRename and WriteAhead per batch, then Finish; leaving out Finish plays the part of a killed
 * run. Journals lists the files oldest first, and ReadBackward decodes the newest in the order an
 * undo meets it. Two parameterized suites cover state folders that cannot be created or written
 * and the choice of the default folder. Several tests change process-wide state (current folder,
 * file size limit, environment) and put it back before they end.
 */
#include "settings/undo_journal_posix.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "settings/undo_journal_files_posix.h"
#include "settings/undo_journal_format.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using namespace std::string_literals;

// One rename as the journal reads it back.
struct Entry {
  // Absolute and ending in '/', even where the writer was given a relative folder, so folder +
  // name is a full path.
  std::string folder;
  std::string name;
  std::string new_name;
  // The number given to WillRename, or the one the writer looked up where 0 was given.
  std::uint64_t inode;

  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup. PrintToString escapes line breaks
// and stray bytes, so a failure message about an odd name stays readable.
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << ::testing::PrintToString(entry.folder + entry.name) << " -> "
       << ::testing::PrintToString(entry.new_name) << " #" << entry.inode;
}

// An unreadable folder fails the test but still yields an empty list, so callers that take an
// element with at(0) or back() rely on a run having been opened before.
std::vector<JournalName> Journals(const std::string& folder) {
  std::optional<std::vector<JournalName>> journals = ListJournals(folder);
  EXPECT_TRUE(journals.has_value());
  return journals.value_or(std::vector<JournalName>{});
}

std::string PathOf(const std::string& folder, const JournalName& journal) {
  return folder + "/" + journal.FileName();
}

// The renames of the most recent journal, last first, as an undo meets them.
std::vector<Entry> ReadBackward(const std::string& folder) {
  const std::vector<JournalName> journals = Journals(folder);
  if (journals.empty()) return {};
  // The reader gets the bare descriptor number, so fd must outlive it.
  const UniqueFd fd = OpenJournalLocked(folder, journals.back());
  JournalReader reader(fd.get());
  EXPECT_TRUE(reader.Scan());
  std::vector<Entry> entries;
  EXPECT_TRUE(reader.ForEachRenameBackward([&](const RenameRecord& record) {
    // Makes owned strings, since the entries outlive the reader and its records.
    entries.push_back(Entry{std::string(record.folder), std::string(record.name),
                            std::string(record.new_name), record.inode});
  }));
  // Scan counts forwards and the visit goes backwards; both must find the same renames.
  EXPECT_EQ(reader.rename_count(), entries.size());
  return entries;
}

// The folder records of a journal file, in order.
std::vector<std::string> FolderRecords(const std::string& content) {
  std::vector<std::string> folders;
  std::size_t position = kJournalMagic.size();
  // RecordSize needs the first 4 bytes of a record, so a shorter rest ends the loop.
  while (position + 4 <= content.size()) {
    const std::size_t size = RecordSize(std::string_view(content).substr(position, 4));
    // substr stops at the end of the content, so a record cut short reaches DecodeRecord as a
    // shorter view, never as a read past the end.
    const std::optional<JournalRecord> record =
        DecodeRecord(std::string_view(content).substr(position, size));
    if (!record) break;
    if (record->kind == RecordKind::kFolder) folders.emplace_back(record->first);
    position += size;
  }
  return folders;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_size);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Drops the file type bits, so the result compares directly with a value such as 0700.
  return info.st_mode & 07777;
}

// Runs `action` in `folder` as the current folder, then goes back.
template <typename Action>
void InFolder(const std::string& folder, Action action) {
  // An ASSERT inside the action returns from the lambda alone, so the previous folder is still
  // restored and the calling test goes on after it.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  action();
  std::filesystem::current_path(previous);
}

class UndoJournalTest : public ::testing::Test {
 protected:
  // A run's journal holding one rename per name, all in `dir`.
  void WriteRun(const std::vector<std::string>& names, const std::string& dir = "/data/") {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Open("IMG", "dcm"), std::nullopt);
    // The files do not exist, so made-up inodes are passed: 101, 102 and so on. They must not be
    // 0, which makes the writer look the file up.
    std::uint64_t inode = 100;
    for (const std::string& name : names)
      writer.WillRename(dir, name + ".img", name + ".dcm", ++inode);
    writer.Finish();
    EXPECT_EQ(writer.failure(), std::nullopt);
  }

  // Must be declared before state_, whose initializer uses it. The state folder itself is left for
  // Open to create.
  testing::TempDir dir_;
  std::string state_ = dir_ / "state/extchanger";
};

TEST_F(UndoJournalTest, OddNamesAndFoldersComeBackAsWritten) {
  // With the 4 bytes of ".img" this makes 255, the longest file name common Linux file systems
  // accept.
  const std::string long_name(251, 'x');
  // Relative folders are expected back resolved against this one: "rel/" as cwd + "rel/", and ""
  // as cwd itself.
  const std::string cwd = dir_.path().string() + "/";
  InFolder(dir_.path(), [&] {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Open("IMG", "dcm"), std::nullopt);
    writer.WillRename("/data/", "line\nbreak.img", "line\nbreak.dcm", 11);
    writer.WillRename("/data/", "\xff\xfe.img", "\xff\xfe.dcm", 12);
    writer.WillRename("/data/new\nline/", long_name + ".img", long_name + ".dcm", 13);
    // Puts the first records in the file before "/data/" comes up again, so back.img has to refer
    // to a folder record already written rather than to one still pending.
    writer.WriteAhead();
    writer.WillRename("/data/", "back.img", "back.dcm", 14);
    writer.WillRename("rel/", "r.img", "r.dcm", 15);
    writer.WillRename("", "here.img", "here.dcm", 16);
    writer.WillRename("/other/", "o.img", "o.dcm", 17);
    writer.Finish();
    EXPECT_EQ(writer.failure(), std::nullopt);
  });

  EXPECT_EQ(ReadBackward(state_),
            (std::vector<Entry>{
                {"/other/", "o.img", "o.dcm", 17},
                {cwd, "here.img", "here.dcm", 16},
                {cwd + "rel/", "r.img", "r.dcm", 15},
                {"/data/", "back.img", "back.dcm", 14},
                {"/data/new\nline/", long_name + ".img", long_name + ".dcm", 13},
                {"/data/", "\xff\xfe.img", "\xff\xfe.dcm", 12},
                {"/data/", "line\nbreak.img", "line\nbreak.dcm", 11},
            }));
  // Back from a sub-folder, the folder's first record serves again.
  const std::vector<JournalName> journals = Journals(state_);
  ASSERT_EQ(journals.size(), 1u);
  EXPECT_EQ(journals[0].state, JournalState::kComplete);
  // Seven renames need five folder records: the three in "/data/" share one, although another
  // folder came in between.
  EXPECT_EQ(FolderRecords(dir_.ReadFile("state/extchanger/" + journals[0].FileName())),
            (std::vector<std::string>{"/data/", "/data/new\nline/", cwd + "rel/", cwd, "/other/"}));
  // The journal tells which files the user has, so neither the folder nor the file is open to
  // others.
  EXPECT_EQ(ModeOf(state_), 0700u);
  EXPECT_EQ(ModeOf(PathOf(state_, journals[0])), 0600u);
}

TEST_F(UndoJournalTest, NamedPathComesWholeAndItsInodeIsLookedUp) {
  // The file has to exist, because an inode of 0 below makes the writer find the number on disk.
  dir_.WriteFile("sub/named.img");
  struct stat info {};
  ASSERT_EQ(::lstat((dir_ / "sub/named.img").c_str(), &info), 0);
  InFolder(dir_.path(), [&] {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Open("IMG", "dcm"), std::nullopt);
    // With an empty folder the name may hold a path, which is split at its last '/':
    // "sub/named.img" is recorded as folder cwd/sub/ and name "named.img". The absolute form on
    // the next line gives the same record.
    writer.WillRename("", "sub/named.img", "sub/named.dcm", 0);
    writer.WillRename("", dir_ / "sub/named.img", dir_ / "sub/named.dcm", 0);
    // Not there, so it cannot be renamed: no record.
    writer.WillRename("", "sub/missing.img", "sub/missing.dcm", 0);
    writer.Finish();
  });
  const std::string sub = dir_.path().string() + "/sub/";
  EXPECT_EQ(ReadBackward(state_),
            (std::vector<Entry>{{sub, "named.img", "named.dcm", info.st_ino},
                                {sub, "named.img", "named.dcm", info.st_ino}}));
}

TEST_F(UndoJournalTest, RecordsAreInTheFileWhenWriteAheadReturns_ACutKeepsTheWholeRecords) {
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Open("IMG", "dcm"), std::nullopt);
  const std::string path = PathOf(state_, Journals(state_).at(0));
  // ends[0] is the size with the header alone, and ends[i] the size once i renames are written.
  std::vector<std::uint64_t> ends = {FileSize(path)};
  for (std::uint64_t i = 1; i <= 3; ++i) {
    // The third rename changes folder, so its batch holds a folder record as well, and some cuts
    // fall between that record and the rename that refers to it.
    writer.WillRename(i == 3 ? "/b/" : "/a/", std::to_string(i) + ".img",
                      std::to_string(i) + ".dcm", i);
    writer.WriteAhead();
    ends.push_back(FileSize(path));
    EXPECT_GT(ends.back(), ends[ends.size() - 2]);
  }
  // Killed here: no Finish. Every cut of the file, at any byte, reads as the renames before it.
  const std::string content =
      dir_.ReadFile("state/extchanger/" + Journals(state_).at(0).FileName());
  // Starts at the complete header, so cuts inside the header are not tried.
  for (std::uint64_t cut = ends[0]; cut <= ends.back(); ++cut) {
    // Counts the renames that fit before the cut: at ends[2] - 1 it is 1, at ends[2] it is 2.
    std::uint64_t whole = 0;
    while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
    // The copy lies in a folder of its own, so the lock the writer still holds on the original
    // does not get in the way.
    dir_.WriteFile("cut/x.open", content.substr(0, cut));
    const UniqueFd fd = OpenJournalLocked(dir_ / "cut", JournalName{"x", JournalState::kOpen});
    JournalReader reader(fd.get());
    ASSERT_TRUE(reader.Scan());
    EXPECT_EQ(reader.rename_count(), whole) << "cut at " << cut;
    std::uint64_t visited = 0;
    EXPECT_TRUE(reader.ForEachRenameBackward([&](const RenameRecord& record) {
      // Inodes were numbered from 1 in writing order, so with whole == 2 the visit must give 2,
      // then 1.
      EXPECT_EQ(record.inode, whole - visited) << "cut at " << cut;
      ++visited;
    }));
    EXPECT_EQ(visited, whole);
  }
  // A lost write may leave anything after the last record, such as a size no file could hold.
  dir_.WriteFile("cut/x.open", content + "\xff\xff\xff\xffR");
  const UniqueFd fd = OpenJournalLocked(dir_ / "cut", JournalName{"x", JournalState::kOpen});
  JournalReader reader(fd.get());
  // Bytes that form no record count as the end of the journal, not as a failed scan.
  ASSERT_TRUE(reader.Scan());
  EXPECT_EQ(reader.rename_count(), 3u);
}

TEST_F(UndoJournalTest, RunThatRenamesNothingLeavesNoJournal) {
  {
    UndoJournalWriter cancelled(state_);
    ASSERT_EQ(cancelled.Open("IMG", "dcm"), std::nullopt);
    // The file is there as soon as Open returns, so the empty folder checked at the end is the
    // result of a removal.
    EXPECT_EQ(Journals(state_).size(), 1u);
    cancelled.Finish();
  }
  {
    // No Finish here: the destructor also removes a journal without renames.
    UndoJournalWriter dropped(state_);
    ASSERT_EQ(dropped.Open("IMG", "dcm"), std::nullopt);
  }
  EXPECT_TRUE(std::filesystem::is_empty(state_));
}

TEST_F(UndoJournalTest, KeepsTheLastTenRunsThatRenamedSomething) {
  std::vector<std::string> stems;
  for (int run = 0; run < 12; ++run) {
    WriteRun({"f" + std::to_string(run)});
    stems.push_back(Journals(state_).back().stem);
    // A run without renames follows each real one. If these took up places among the ten, fewer
    // than ten real journals would be left.
    UndoJournalWriter renamed_nothing(state_);
    ASSERT_EQ(renamed_nothing.Open("IMG", "dcm"), std::nullopt);
    renamed_nothing.Finish();
  }
  std::vector<std::string> kept;
  for (const JournalName& journal : Journals(state_)) kept.push_back(journal.stem);
  // Of stems 0 to 11 the two oldest go, 12 - 10 = 2, and the rest stay in order.
  EXPECT_EQ(kept, std::vector<std::string>(stems.begin() + 2, stems.end()));
}

TEST_F(UndoJournalTest, KilledRunIsAnnouncedOnceWhileRunningAndEmptyOnesAreNot) {
  // A finished journal must not be taken for an interrupted one.
  WriteRun({"complete"});
  {
    // Its destructor, at the end of the block, leaves the file in place and gives up the lock,
    // which is the state a killed process leaves behind.
    UndoJournalWriter killed(state_);
    ASSERT_EQ(killed.Open("IMG", "dcm"), std::nullopt);
    killed.WillRename("/data/", "a.img", "a.dcm", 1);
    killed.WriteAhead();
    // Killed before its first rename: a copy of a journal holding only its header.
    UndoJournalWriter at_question(state_);
    ASSERT_EQ(at_question.Open("IMG", "dcm"), std::nullopt);
    const JournalName fresh = Journals(state_).back();
    // The copy is a separate file that no writer has locked, so it looks like the journal of a
    // dead run.
    std::filesystem::copy_file(PathOf(state_, fresh), state_ + "/0-leftover.open");

    // Both runs still hold their journals.
    EXPECT_TRUE(UnannouncedInterruptedJournals(state_).empty());
  }
  const std::vector<JournalName> interrupted = UnannouncedInterruptedJournals(state_);
  ASSERT_EQ(interrupted.size(), 1u);
  // What remains is the complete run and the killed one; the file of at_question went when its
  // writer was destroyed.
  EXPECT_EQ(Journals(state_).size(), 2u) << "the leftover without a rename is removed";

  MarkAnnounced(state_, interrupted[0]);
  EXPECT_TRUE(UnannouncedInterruptedJournals(state_).empty());
  // The announcement is remembered in the journal's state, so a later listing passes it over.
  EXPECT_EQ(Journals(state_).back().state, JournalState::kInterrupted);
}

struct UnwritableCase {
  const char* label;
  // Permission bits do not stop root, so such a case could not fail as expected there.
  bool needs_unprivileged;
  // Makes the state folder impossible to create in `root`; returns the path to give.
  std::string (*prepare)(const testing::TempDir& root);
  // The system's message for the error, or the writer's own words when there is no folder to try.
  const char* reason;
};

void PrintTo(const UnwritableCase& test, std::ostream* out) { *out << test.label; }

class UnwritableStateTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableStateTest, IsKnownAtOpenAndTheRunGoesOnWithoutIt) {
  const UnwritableCase& test = GetParam();
  if (test.needs_unprivileged && ::geteuid() == 0) GTEST_SKIP() << "root writes in any folder";
  testing::TempDir root;
  const std::string state = test.prepare(root);
  UndoJournalWriter writer(state);
  const std::optional<JournalFailure> failure = writer.Open("IMG", "dcm");
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->reason, test.reason);
  // Calls after a failed Open must be harmless, since the run does not stop for want of a journal.
  writer.WillRename("/data/", "a.img", "a.dcm", 1);
  writer.Finish();
  EXPECT_EQ(writer.failure(), std::nullopt) << "a journal never opened does not fail later";
  ::chmod(root.path().c_str(), 0700);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableStateTest,
    ::testing::Values(UnwritableCase{"ParentIsAFile", false,
                                     [](const testing::TempDir& root) {
                                       // A plain file stands where a parent folder is needed, so
                                       // creating the folder below it fails with ENOTDIR.
                                       root.WriteFile("state");
                                       return root / "state/extchanger";
                                     },
                                     "Not a directory"},
                      UnwritableCase{"FolderIsReadOnly", true,
                                     [](const testing::TempDir& root) {
                                       // The folder exists already, so it is creating the journal
                                       // file in it that mode 0500 refuses.
                                       root.MakeFolder("state/extchanger");
                                       ::chmod((root / "state/extchanger").c_str(), 0500);
                                       return root / "state/extchanger";
                                     },
                                     "Permission denied"},
                      UnwritableCase{"NoHome", false, [](const testing::TempDir&) { return ""s; },
                                     "neither XDG_STATE_HOME nor HOME is set"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(UndoJournalTest, WriteFailingPartWayIsRememberedAndLaterRecordsAreDropped) {
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Open("IMG", "dcm"), std::nullopt);
  // Written before the limit is set, together with its folder record, so one whole rename is in
  // the file when the failure comes.
  writer.WillRename("/data/", "a.img", "a.dcm", 1);
  writer.WriteAhead();
  const std::string path = PathOf(state_, Journals(state_).at(0));

  // The file may grow by a few bytes only: the next record is cut in the middle.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Writing past the limit raises SIGXFSZ, which would end the test process by default. Once
  // ignored, the write fails with EFBIG instead, which is the "File too large" expected below.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = previous;
  // Only the soft limit is lowered, so an unprivileged process can raise it again. It applies to
  // all files the process writes, hence the restoring right after the failing write.
  limit.rlim_cur = FileSize(path) + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  writer.WillRename("/data/", "b.img", "b.dcm", 2);
  writer.WriteAhead();
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);

  // The file could grow again by now, yet this record must be dropped: after a gap the journal
  // would no longer tell the whole run.
  writer.WillRename("/data/", "c.img", "c.dcm", 3);
  writer.WriteAhead();
  writer.Finish();
  ASSERT_TRUE(writer.failure().has_value());
  EXPECT_EQ(writer.failure()->reason, "File too large");
  EXPECT_EQ(writer.failure()->path, path);
  // The torn bytes of b's record hide nothing before them, and c never got in.
  EXPECT_EQ(ReadBackward(state_), (std::vector<Entry>{{"/data/", "a.img", "a.dcm", 1}}));
}

struct FolderCase {
  const char* label;
  const char* xdg_state_home;  // null: unset
  const char* home;
  const char* expected;
};

void PrintTo(const FolderCase& test, std::ostream* out) { *out << test.label; }

class JournalFolderTest : public ::testing::TestWithParam<FolderCase> {};

// Sets or unsets an environment variable for one test.
void SetVariable(const char* name, const char* value) {
  // setenv needs a real string, so null stands for removing the variable.
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST_P(JournalFolderTest, FollowsTheStateHome) {
  const FolderCase& test = GetParam();
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied at once, because the pointers from getenv may no longer hold the old value after setenv
  // or unsetenv.
  const std::optional<std::string> state =
      saved_state ? std::optional(std::string(saved_state)) : std::nullopt;
  const std::optional<std::string> home =
      saved_home ? std::optional(std::string(saved_home)) : std::nullopt;
  SetVariable("XDG_STATE_HOME", test.xdg_state_home);
  SetVariable("HOME", test.home);
  // An EXPECT, not an ASSERT: the lines that restore the environment must run even when this
  // fails.
  EXPECT_EQ(DefaultJournalFolder(), test.expected);
  SetVariable("XDG_STATE_HOME", state ? state->c_str() : nullptr);
  SetVariable("HOME", home ? home->c_str() : nullptr);
}

// The XDG base directory rules call for absolute paths, so "s" is passed over in favour of HOME.
INSTANTIATE_TEST_SUITE_P(Cases, JournalFolderTest,
                         ::testing::Values(FolderCase{"StateHome", "/s", "/h", "/s/extchanger"},
                                           FolderCase{"RelativeStateHomeIgnored", "s", "/h",
                                                      "/h/.local/state/extchanger"},
                                           FolderCase{"OnlyHome", nullptr, "/h",
                                                      "/h/.local/state/extchanger"},
                                           FolderCase{"Neither", nullptr, nullptr, ""}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
