/*
 * Runs the undo journal against real files in a temporary folder and reads the result back the way
 * an undo would. Most tests follow the life of a run: Start creates the journal, WillRename notes
 * records, WriteAhead puts them in the file, and Finish completes or removes it; a writer
 * destroyed without Finish stands for a killed run. The helpers at the top then find the journal
 * in the state folder and decode its records, last rename first. The tests after that cover state
 * folders that cannot be used, a write that fails part way, and the default folder chosen from the
 * environment.
 */
#include "undo/journal_writer_posix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/unprivileged_posix.h"
#include "undo/journal_format.h"
#include "undo/journal_store_posix.h"

namespace extchanger {
namespace {

using namespace std::string_literals;

// One rename as the journal reads it back.
struct Entry {
  std::string folder;
  std::string name;
  std::string new_name;
  std::uint64_t inode;

  // Compares all four fields, so a test that expects whole entries also checks the order, the
  // folder and the inode of each rename.
  bool operator==(const Entry&) const = default;
};

// Found by GoogleTest through the argument's namespace. PrintToString escapes line breaks and
// bytes that are not text, so a failing comparison of odd names stays readable.
void PrintTo(const Entry& entry, std::ostream* out) {
  *out << ::testing::PrintToString(entry.folder + entry.name) << " -> "
       << ::testing::PrintToString(entry.new_name) << " #" << entry.inode;
}

// An identity that differs from others only in its inode, the one field that Entry keeps.
FileIdentity Inode(std::uint64_t inode) { return FileIdentity{inode, 0, 0, false}; }

// A failed listing is reported as a test failure and then read as no journals, so callers that
// index the result use at() or check the size first.
std::vector<JournalName> Journals(const std::string& folder) {
  std::string error;
  std::optional<std::vector<JournalName>> journals = PosixJournalStore(folder).List(&error);
  EXPECT_TRUE(journals.has_value()) << error;
  return journals.value_or(std::vector<JournalName>{});
}

std::string PathOf(const std::string& folder, const JournalName& journal) {
  return folder + "/" + journal.FileName();
}

// The renames of a journal's bytes, last first, as an undo meets them.
std::vector<Entry> RenamesBackward(std::string_view bytes, bool complete,
                                   std::uint64_t* damaged = nullptr) {
  // The source reads from `bytes`, which must outlive both it and the reader.
  MemoryJournalSource source(bytes);
  JournalReader reader(source);
  // EXPECT rather than ASSERT, as an ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(reader.Scan(complete));
  std::vector<Entry> entries;
  EXPECT_TRUE(reader.ForEachRenameBackward([&](const JournalRename& rename) {
    // Copied into strings, because the entries are used after the callback and the reader are
    // gone.
    entries.push_back(Entry{std::string(rename.folder), std::string(rename.name),
                            std::string(rename.new_name), rename.identity.inode});
  }));
  // The count taken by Scan from the front and the number met walking backward must agree, so a
  // record that only one direction sees is caught.
  EXPECT_EQ(reader.rename_count(), entries.size());
  if (damaged != nullptr) *damaged = reader.damaged_count();
  return entries;
}

// The renames of the most recent journal in `folder`, read through its file.
std::vector<Entry> ReadBackward(const std::string& folder) {
  // The listing puts the newest journal last, which is why back() is the most recent run here and
  // in the tests below.
  const std::vector<JournalName> journals = Journals(folder);
  if (journals.empty()) return {};
  PosixJournalStore store(folder);
  OpenFailure failure;
  // The journal is opened under its lock, so the writer of the run must be finished or destroyed
  // before this is called.
  const std::unique_ptr<JournalFile> file = store.OpenLocked(journals.back(), &failure);
  EXPECT_TRUE(file);
  if (!file) return {};
  std::string bytes;
  EXPECT_TRUE(file->ReadAt(0, file->size(), &bytes));
  // Whether the end of the file may be torn depends on the state in the file's name: only a
  // journal marked complete is scanned as complete.
  return RenamesBackward(bytes, journals.back().state == JournalState::kComplete);
}

// The folder records of a journal file, in order.
std::vector<std::string> FolderRecords(const std::string& content) {
  // Walks the raw records rather than using JournalReader, since the reader gives each rename its
  // folder and so hides how often a folder was written.
  std::vector<std::string> folders;
  std::size_t position = kJournalMagic.size();
  while (position + 4 <= content.size()) {
    // The first 4 bytes of a record give its size, those bytes included, so adding the size to the
    // position lands on the next record.
    const std::size_t size = RecordSize(std::string_view(content).substr(position, 4));
    const std::optional<JournalRecord> record =
        DecodeRecord(std::string_view(content).substr(position, size), JournalFormat::kFormat3);
    // A record cut short or not decodable ends the walk, and the folders found so far are
    // returned.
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
  // Keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so a stray one
  // fails the comparison too.
  return info.st_mode & 07777;
}

// Runs `action` in `folder` as the current folder, then goes back.
template <typename Action>
void InFolder(const std::string& folder, Action action) {
  // The current folder belongs to the whole process, so it must be put back for later tests. An
  // ASSERT that fails inside `action` returns from `action` only, and the folder is still
  // restored.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  action();
  std::filesystem::current_path(previous);
}

// For writes that must succeed: a failure is reported with its reason, and the result lets a loop
// stop. Tests that expect a failure call the method directly.
bool WriteAhead(UndoJournalWriter& writer) {
  std::string error;
  const bool written = writer.WriteAhead(&error);
  EXPECT_TRUE(written) << error;
  return written;
}

class UndoJournalTest : public ::testing::Test {
 protected:
  // A run's journal holding one rename per name, all in `dir`, every one made.
  void WriteRun(const std::vector<std::string>& names, const std::string& dir = "/data/") {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Start("IMG", "dcm"), "");
    std::uint64_t inode = 100;
    // Inodes count up from 100 before use: the first name gets 101, the second 102.
    for (const std::string& name : names)
      writer.WillRename(dir, name + ".img", name + ".dcm", Inode(++inode), FileIdentity{});
    WriteAhead(writer);
    EXPECT_EQ(writer.Finish(names.size()), "");
  }

  // Declared before `state_`, whose initializer uses it; members are initialized in the order of
  // their declaration.
  testing::TempDir dir_;
  std::string state_ = dir_ / "state/extchanger";
};

TEST_F(UndoJournalTest, OddNamesAndFoldersComeBackAsWritten) {
  // With the 4 bytes of ".img" this makes 255, the longest file name that common Linux file
  // systems take.
  const std::string long_name(251, 'x');
  const std::string cwd = dir_.path().string() + "/";
  // Run in a known current folder, so that the relative folders below have predictable absolute
  // paths.
  InFolder(dir_.path(), [&] {
    UndoJournalWriter writer(state_);
    ASSERT_EQ(writer.Start("IMG", "dcm"), "");
    writer.WillRename("/data/", "line\nbreak.img", "line\nbreak.dcm", Inode(11), FileIdentity{});
    writer.WillRename("/data/", "\xff\xfe.img", "\xff\xfe.dcm", Inode(12), FileIdentity{});
    writer.WillRename("/data/new\nline/", long_name + ".img", long_name + ".dcm", Inode(13),
                      FileIdentity{});
    WriteAhead(writer);
    // Returns to /data/ after another folder and after a write, so its folder record is already in
    // the file and has to be found again.
    writer.WillRename("/data/", "back.img", "back.dcm", Inode(14), FileIdentity{});
    // A relative folder is recorded as an absolute path, so that an undo started elsewhere finds
    // it.
    writer.WillRename("rel/", "r.img", "r.dcm", Inode(15), FileIdentity{});
    writer.WillRename("", "here.img", "here.dcm", Inode(16), FileIdentity{});
    // The folder part of a name moves to the folder record: this comes back as folder cwd + "sub/"
    // with the names "named.img" and "named.dcm".
    writer.WillRename("", "sub/named.img", "sub/named.dcm", Inode(17), FileIdentity{});
    writer.WillRename("/other/", "o.img", "o.dcm", Inode(18), FileIdentity{});
    WriteAhead(writer);
    EXPECT_EQ(writer.Finish(8), "");
  });

  EXPECT_EQ(ReadBackward(state_),
            (std::vector<Entry>{
                {"/other/", "o.img", "o.dcm", 18},
                {cwd + "sub/", "named.img", "named.dcm", 17},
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
  // Eight renames but six folder records: the three in /data/ share the first one.
  EXPECT_EQ(FolderRecords(dir_.ReadFile("state/extchanger/" + journals[0].FileName())),
            (std::vector<std::string>{"/data/", "/data/new\nline/", cwd + "rel/", cwd, cwd + "sub/",
                                      "/other/"}));
  EXPECT_EQ(ModeOf(state_), 0700u);
  EXPECT_EQ(ModeOf(PathOf(state_, journals[0])), 0600u);
}

// Renames made side by side end in their folders in turn: each folder's record is written
// once and serves every rename there, while a folder replaced under the same path meanwhile is
// another folder, with a record of its own.
TEST_F(UndoJournalTest, FoldersRenamedInTurnShareTheirRecords) {
  const FileIdentity a{1, 0, 0, false, 9};
  const FileIdentity b{2, 0, 0, false, 9};
  // The same path as `a` under another inode, as when a folder is removed and made again during
  // the run.
  const FileIdentity a_replaced{3, 0, 0, false, 9};
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Start("IMG", "dcm"), "");
  writer.WillRename("/a/", "1.img", "1.dcm", Inode(11), a);
  writer.WillRename("/b/", "2.img", "2.dcm", Inode(12), b);
  writer.WillRename("/a/", "3.img", "3.dcm", Inode(13), a);
  WriteAhead(writer);
  // The records of both folders were written in the batch before, so this batch refers back to
  // them instead of repeating them.
  writer.WillRename("/b/", "4.img", "4.dcm", Inode(14), b);
  writer.WillRename("/a/", "5.img", "5.dcm", Inode(15), a);
  writer.WillRename("/a/", "6.img", "6.dcm", Inode(16), a_replaced);
  WriteAhead(writer);
  EXPECT_EQ(writer.Finish(6), "");

  EXPECT_EQ(ReadBackward(state_), (std::vector<Entry>{
                                      {"/a/", "6.img", "6.dcm", 16},
                                      {"/a/", "5.img", "5.dcm", 15},
                                      {"/b/", "4.img", "4.dcm", 14},
                                      {"/a/", "3.img", "3.dcm", 13},
                                      {"/b/", "2.img", "2.dcm", 12},
                                      {"/a/", "1.img", "1.dcm", 11},
                                  }));
  const std::vector<JournalName> journals = Journals(state_);
  ASSERT_EQ(journals.size(), 1u);
  // Two records for /a/, one for each identity: renames 1, 3 and 5 use the first and rename 6 uses
  // the last.
  EXPECT_EQ(FolderRecords(dir_.ReadFile("state/extchanger/" + journals[0].FileName())),
            (std::vector<std::string>{"/a/", "/b/", "/a/"}));
}

TEST_F(UndoJournalTest, RecordsAreInTheFileWhenWriteAheadReturns_ACutKeepsTheWholeRecords) {
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Start("IMG", "dcm"), "");
  const std::string path = PathOf(state_, Journals(state_).at(0));
  // Where the file ends after each write, and how many renames it then holds.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ends = {{FileSize(path), 0}};
  for (std::uint64_t i = 1; i <= 3; ++i) {
    // The third rename changes folder, so its write holds a folder record and a rename record, and
    // cuts also fall between the two.
    const std::uint64_t record =
        writer.WillRename(i == 3 ? "/b/" : "/a/", std::to_string(i) + ".img",
                          std::to_string(i) + ".dcm", Inode(i), FileIdentity{});
    WriteAhead(writer);
    ends.emplace_back(FileSize(path), i);
    if (i == 2) {
      std::string error;
      // Announcing steps adds no rename, so the end noted after it carries the same count of 2.
      EXPECT_TRUE(writer.WillTakeSteps(record, RenameMethod::kThroughLink, &error)) << error;
      ends.emplace_back(FileSize(path), i);
    }
  }
  // Killed here: no Finish. Every cut of the file, at any byte, reads as the renames before it,
  // silently: a run that was stopped leaves a torn tail.
  const std::string content =
      dir_.ReadFile("state/extchanger/" + Journals(state_).at(0).FileName());
  // No bytes may have been added since the last noted end, or the expected counts would not cover
  // the whole file.
  ASSERT_EQ(content.size(), ends.back().first);
  for (std::uint64_t cut = ends[0].first; cut <= ends.back().first; ++cut) {
    std::uint64_t whole = 0;
    // The ends are in ascending order, so the last one not past the cut gives the count. A cut one
    // byte before the end of the second write expects 1 rename, and one exactly at it expects 2.
    for (const auto& [end, renames] : ends) {
      if (end <= cut) whole = renames;
    }
    std::uint64_t damaged = 0;
    const std::vector<Entry> entries =
        RenamesBackward(std::string_view(content).substr(0, cut), /*complete=*/false, &damaged);
    ASSERT_EQ(entries.size(), whole) << "cut at " << cut;
    // Rename i has inode i and the last comes first: with 2 whole renames the entries hold 2, then
    // 1.
    for (std::uint64_t i = 0; i < whole; ++i) EXPECT_EQ(entries[i].inode, whole - i);
    EXPECT_EQ(damaged, 0u) << "cut at " << cut;
  }
}

// Renames made side by side announce their steps from their own threads (on a mount where every
// rename claims its new name first, each does) while the walk notes and writes the next
// records: every record is read back whole.
TEST_F(UndoJournalTest, StepsAnnouncedFromRenamingThreadsLeaveEveryRecordWhole) {
  constexpr std::uint64_t kRenames = 3000;
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Start("IMG", "dcm"), "");
  // Sized in advance, so that storing one element never moves those the threads are reading.
  std::vector<std::uint64_t> records(kRenames);
  // How many renames are in the file. A thread reads records[next] only once this has passed
  // `next`, which makes the walk's plain store to that element visible to it.
  std::atomic<std::uint64_t> written{0};
  std::atomic<std::uint64_t> taken{0};
  std::atomic<bool> steps_failed{false};
  std::vector<std::thread> renamers;
  for (int thread = 0; thread < 3; ++thread) {
    renamers.emplace_back([&] {
      // The post-increment hands each index to exactly one thread, and a thread ends when it draws
      // one past the last.
      for (std::uint64_t next = taken++; next < kRenames; next = taken++) {
        while (written.load() <= next) std::this_thread::yield();
        std::string error;
        if (!writer.WillTakeSteps(records[next], RenameMethod::kOverPlaceholder, &error))
          steps_failed = true;
      }
    });
  }
  for (std::uint64_t i = 0; i < kRenames; ++i) {
    // Folders change now and then, as the walk's do, so that folder records come between.
    records[i] =
        writer.WillRename("/data/" + std::to_string(i / 100) + "/", std::to_string(i) + ".img",
                          std::to_string(i) + ".dcm", Inode(i + 1), FileIdentity{});
    if (!WriteAhead(writer)) break;
    // Raised only after WriteAhead returned, so steps are announced for a rename whose record is
    // already in the file.
    ++written;
  }
  // Joined before the flag is read and the journal finished, so that no thread still uses the
  // writer.
  for (std::thread& renamer : renamers) renamer.join();
  EXPECT_FALSE(steps_failed);
  EXPECT_EQ(writer.Finish(kRenames), "");
  std::uint64_t damaged = 0;
  const std::vector<Entry> entries = RenamesBackward(
      dir_.ReadFile("state/extchanger/" + Journals(state_).at(0).FileName()), true, &damaged);
  EXPECT_EQ(damaged, 0u);
  ASSERT_EQ(entries.size(), kRenames);
  // Rename i was given inode i + 1, so reading backward starts at 3000 and ends at 1.
  for (std::uint64_t i = 0; i < kRenames; ++i) EXPECT_EQ(entries[i].inode, kRenames - i);
}

TEST_F(UndoJournalTest, RunThatRenamesNothingLeavesNoJournal) {
  {
    UndoJournalWriter cancelled(state_);
    ASSERT_EQ(cancelled.Start("IMG", "dcm"), "");
    // The file exists as soon as Start returns, which shows that the empty folder at the end comes
    // from removal.
    EXPECT_EQ(Journals(state_).size(), 1u);
    EXPECT_EQ(cancelled.Finish(0), "");
  }
  {
    // Every rename refused (each new name taken): its records would only stand in the way of
    // the run before.
    UndoJournalWriter all_failed(state_);
    ASSERT_EQ(all_failed.Start("IMG", "dcm"), "");
    all_failed.WillRename("/data/", "a.img", "a.dcm", Inode(1), FileIdentity{});
    WriteAhead(all_failed);
    // The count given here decides, not the records: one was written, yet with 0 renames made the
    // journal goes.
    EXPECT_EQ(all_failed.Finish(0), "");
  }
  {
    // Neither Finish nor a rename: the destructor removes a journal that holds only its header.
    UndoJournalWriter dropped(state_);
    ASSERT_EQ(dropped.Start("IMG", "dcm"), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(state_));
}

TEST_F(UndoJournalTest, EndRecordSaysHowManyRenamesWereMade) {
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Start("IMG", "dcm"), "");
  writer.WillRename("/data/", "a.img", "a.dcm", Inode(1), FileIdentity{});
  writer.WillRename("/data/", "b.img", "b.dcm", Inode(2), FileIdentity{});
  WriteAhead(writer);
  // Two renames were announced and one was made, as when the other was refused.
  EXPECT_EQ(writer.Finish(1), "");
  const std::string content =
      dir_.ReadFile("state/extchanger/" + Journals(state_).at(0).FileName());
  MemoryJournalSource source(content);
  JournalReader reader(source);
  ASSERT_TRUE(reader.Scan(/*complete=*/true));
  EXPECT_EQ(reader.input_ext(), "IMG");
  EXPECT_EQ(reader.output_ext(), "dcm");
  // Counts the rename records in the file, whereas the next count is the number Finish put in the
  // end record.
  EXPECT_EQ(reader.rename_count(), 2u);
  EXPECT_EQ(reader.renamed_count(), 1u);
  EXPECT_EQ(reader.damaged_count(), 0u);
}

TEST_F(UndoJournalTest, KeepsTheLastTenRunsThatRenamedSomething_KilledRunsCountAtStart) {
  std::vector<std::string> stems;
  // Even runs finish and odd ones are left as if killed, so both kinds must count toward the limit
  // alike.
  for (int run = 0; run < 12; ++run) {
    if (run % 2 == 0) {
      WriteRun({"f" + std::to_string(run)});
    } else {
      UndoJournalWriter killed(state_);
      ASSERT_EQ(killed.Start("IMG", "dcm"), "");
      killed.WillRename("/data/", "k.img", "k.dcm", Inode(1), FileIdentity{});
      WriteAhead(killed);
      // Destroyed without Finish, as a killed run leaves its journal.
    }
    // Taken right after each run, while its journal is still the newest, because pruning removes
    // the oldest later.
    stems.push_back(Journals(state_).back().stem);
  }
  // The next run prunes when it starts, not only when it completes.
  UndoJournalWriter next(state_);
  // Run 11 was killed, so nothing pruned after it and runs 1 to 11 are still there. This call
  // drops run 1 and then adds a journal of its own, 11 files in all.
  ASSERT_EQ(next.Start("IMG", "dcm"), "");
  std::vector<std::string> kept;
  for (const JournalName& journal : Journals(state_)) kept.push_back(journal.stem);
  kept.pop_back();  // the next run's own
  EXPECT_EQ(kept, std::vector<std::string>(stems.begin() + 2, stems.end()));
}

// Pruned only when a run starts, the journals would be one more than promised until the next.
TEST_F(UndoJournalTest, KeepsExactlyTheLastTenRunsOnceARunEnds) {
  std::vector<std::string> stems;
  for (int run = 0; run < 12; ++run) {
    WriteRun({"f" + std::to_string(run)});
    stems.push_back(Journals(state_).back().stem);
  }
  std::vector<std::string> kept;
  for (const JournalName& journal : Journals(state_)) kept.push_back(journal.stem);
  // No further run was started: the Finish of run 11 itself removed run 1, leaving runs 2 to 11.
  EXPECT_EQ(kept, std::vector<std::string>(stems.begin() + 2, stems.end()));
}

TEST_F(UndoJournalTest, KilledRunIsAnnouncedOnceWhileRunningAndEmptyOnesAreNot) {
  // A complete journal stands beside the others throughout and must never be reported as
  // interrupted.
  WriteRun({"complete"});
  {
    UndoJournalWriter killed(state_);
    ASSERT_EQ(killed.Start("IMG", "dcm"), "");
    killed.WillRename("/data/", "a.img", "a.dcm", Inode(1), FileIdentity{});
    WriteAhead(killed);
    // Killed before its first rename: a copy of a journal holding only its header.
    UndoJournalWriter at_question(state_);
    ASSERT_EQ(at_question.Start("IMG", "dcm"), "");
    const JournalName fresh = Journals(state_).back();
    // A copy is another file, so the lock that the live writer holds on the original does not
    // cover it, just as a dead process holds none.
    std::filesystem::copy_file(PathOf(state_, fresh), state_ + "/0-leftover.open");

    // Both runs still hold their journals.
    EXPECT_TRUE(UnannouncedInterruptedJournals(state_).empty());
  }
  // Both writers are gone now. The one that noted a rename left its journal, while the other
  // removed its own.
  const std::vector<JournalName> interrupted = UnannouncedInterruptedJournals(state_);
  ASSERT_EQ(interrupted.size(), 1u);
  // The two left are the complete run's and the killed one's.
  EXPECT_EQ(Journals(state_).size(), 2u) << "the leftover without a rename is removed";

  MarkAnnounced(state_, interrupted[0]);
  EXPECT_TRUE(UnannouncedInterruptedJournals(state_).empty());
  // The journal is kept and still listed. Only its state has changed, and that is what keeps it
  // from being announced again.
  EXPECT_EQ(Journals(state_).back().state, JournalState::kInterrupted);
}

TEST_F(UndoJournalTest, SomethingElseNamedLikeAJournalNeitherHangsNorLeadsAway) {
  dir_.WriteFile("elsewhere.open", "not ours");
  // No run has made the state folder yet, and the strange files have to be there before the first
  // one starts.
  MakePrivateFolders(state_);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so a plain open
  // here would hang.
  ASSERT_EQ(::mkfifo((state_ + "/20250101-000000.000000001-1.done").c_str(), 0600), 0);
  // Following this link would open, lock or change a file outside the state folder.
  ASSERT_EQ(::symlink((dir_ / "elsewhere.open").c_str(),
                      (state_ + "/20250101-000000.000000002-1.open").c_str()),
            0);
  PosixJournalStore store(state_);
  for (const JournalName& journal : Journals(state_)) {
    OpenFailure failure;
    EXPECT_FALSE(store.OpenLocked(journal, &failure)) << journal.FileName();
    EXPECT_FALSE(failure.busy);
  }
  // A run still starts, and leaves the stranger's file alone.
  WriteRun({"a"});
  EXPECT_EQ(dir_.ReadFile("elsewhere.open"), "not ours");
  // The run's own journal is found as usual despite the strangers; 101 is the first inode that
  // WriteRun gives out.
  EXPECT_EQ(ReadBackward(state_), (std::vector<Entry>{{"/data/", "a.img", "a.dcm", 101}}));
}

struct UnwritableCase {
  // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  // Set where the case relies on permission bits, which do not hold root back.
  bool needs_unprivileged;
  // Makes the state folder impossible to create in `root`; returns the path to give.
  std::string (*prepare)(const testing::TempDir& root);
  // The end of Start's answer.
  const char* reason;
};

void PrintTo(const UnwritableCase& test, std::ostream* out) { *out << test.label; }

class UnwritableStateTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableStateTest, IsKnownAtStartAndTheRunGoesOnWithoutIt) {
  const UnwritableCase& test = GetParam();
  testing::TempDir root;
  const auto check = [&] {
    // Prepared inside `check`, so that in the unprivileged case the folders are made by the same
    // user who then fails to write in them.
    const std::string state = test.prepare(root);
    UndoJournalWriter writer(state);
    const std::string trouble = writer.Start("IMG", "dcm");
    EXPECT_THAT(trouble, ::testing::StartsWith("cannot keep an undo journal"));
    EXPECT_THAT(trouble, ::testing::HasSubstr(test.reason));
    // The calls of a normal run must stay harmless after a failed Start, as the run goes on making
    // its renames.
    writer.WillRename("/data/", "a.img", "a.dcm", Inode(1), FileIdentity{});
    EXPECT_TRUE(WriteAhead(writer)) << "a run without a journal is not stopped by it";
    EXPECT_EQ(writer.Finish(1), "") << "a journal never opened does not fail later";
    ::chmod(root.path().c_str(), 0700);
  };
  // Root writes in any folder.
  if (test.needs_unprivileged) {
    testing::RunAsOrdinaryUser(root.path(), check);
  } else {
    check();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableStateTest,
    ::testing::Values(UnwritableCase{"ParentIsAFile", false,
                                     [](const testing::TempDir& root) {
                                       // A plain file stands where a parent folder is needed, so
                                       // creating the folder below it fails for any user, root
                                       // included.
                                       root.WriteFile("state");
                                       return root / "state/extchanger";
                                     },
                                     "Not a directory"},
                      UnwritableCase{"FolderIsReadOnly", true,
                                     [](const testing::TempDir& root) {
                                       // The folder exists already; mode 0500 lets it be listed
                                       // and entered, but no file can be created in it.
                                       root.MakeFolder("state/extchanger");
                                       ::chmod((root / "state/extchanger").c_str(), 0500);
                                       return root / "state/extchanger";
                                     },
                                     "Permission denied"},
                      UnwritableCase{"NoHome", false, [](const testing::TempDir&) { return ""s; },
                                     "neither XDG_STATE_HOME nor HOME is set"}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(UndoJournalTest, WriteFailingPartWayStopsTheRenamesItWouldDescribe) {
  UndoJournalWriter writer(state_);
  ASSERT_EQ(writer.Start("IMG", "dcm"), "");
  writer.WillRename("/data/", "a.img", "a.dcm", Inode(1), FileIdentity{});
  WriteAhead(writer);
  const std::string path = PathOf(state_, Journals(state_).at(0));

  // The file may grow by a few bytes only: the next record is cut in the middle.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with EFBIG instead, whose text is "File too large".
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  rlimit limit = previous;
  // The names "b.img" and "b.dcm" alone take these 10 bytes, so the record, which starts with its
  // size, cannot fit.
  limit.rlim_cur = FileSize(path) + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  writer.WillRename("/data/", "b.img", "b.dcm", Inode(2), FileIdentity{});
  std::string error;
  const bool written = writer.WriteAhead(&error);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  // The limit and the handler are put back before anything is checked, so that a failing check
  // does not leave them in force for later tests.
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "File too large");

  // Once failed, nothing more is written: the run must stop.
  writer.WillRename("/data/", "c.img", "c.dcm", Inode(3), FileIdentity{});
  error.clear();
  // The limit is lifted by now and the disk would take the write: the refusal comes from the
  // remembered failure, with the same words.
  EXPECT_FALSE(writer.WriteAhead(&error));
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(writer.Finish(1), "") << "the run stopped at the failure and said it then";
  // The journal stays as the run left it: an interrupted run's, its cut record a torn tail.
  EXPECT_EQ(Journals(state_).at(0).state, JournalState::kOpen);
  // Only the rename written in full is read back; neither the cut record of b nor anything of c
  // appears.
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
  // Null unsets the variable, which is not the same as setting it to an empty value.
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
  // Copied before any change, since setting or unsetting a variable may invalidate the pointer
  // that getenv returned.
  const std::optional<std::string> state =
      saved_state ? std::optional(std::string(saved_state)) : std::nullopt;
  const std::optional<std::string> home =
      saved_home ? std::optional(std::string(saved_home)) : std::nullopt;
  SetVariable("XDG_STATE_HOME", test.xdg_state_home);
  SetVariable("HOME", test.home);
  // EXPECT rather than ASSERT, so that a failure still reaches the lines that restore the
  // environment.
  EXPECT_EQ(DefaultJournalFolder(), test.expected);
  SetVariable("XDG_STATE_HOME", state ? state->c_str() : nullptr);
  SetVariable("HOME", home ? home->c_str() : nullptr);
}

// A relative XDG_STATE_HOME counts as unset: "s" with HOME "/h" gives the same folder as HOME
// alone. With neither variable the result is empty, the folder that Start refuses in the NoHome
// case above.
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
