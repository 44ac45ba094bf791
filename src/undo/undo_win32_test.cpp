// The journal and the undo on the Windows file system (under Wine): runs of the real walk write
// their journals through Win32JournalStore, and UndoLastRun takes them back through
// Win32UndoFileSystem.
#include "undo/undo_win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/conversion_run.h"
#include "core/file_system_win32.h"
#include "core/path_syntax.h"
#include "core/wide_text_win32.h"
#include "testing/fake_run_view.h"
#include "testing/recording_undo_report.h"
#include "testing/temp_dir.h"
#include "undo/journal_store_win32.h"
#include "undo/journal_writer.h"
#include "undo/undo.h"

namespace extchanger {
namespace {

using Names = std::vector<std::string>;

using RecordingReport = testing::RecordingUndoReport;

// The names in `folder` and below it, as "sub\name", sorted.
Names TreeNames(const std::string& folder, const std::string& prefix = "") {
  Names names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(ExtendedLengthPath(folder + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8FromWide(data.cFileName);
    if (name == "." || name == "..") continue;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      for (std::string& inner : TreeNames(folder + "\\" + name, prefix + name + "\\"))
        names.push_back(std::move(inner));
    } else {
      names.push_back(prefix + name);
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileAt(const std::string& path, const std::string& content = "") {
  HANDLE file = CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
}

class UndoWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryW(ExtendedLengthPath(tree_).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(ExtendedLengthPath(tree_ + "\\sub").c_str(), nullptr));
    for (const std::string& name : before_) WriteFileAt(tree_ + "\\" + name, name);
  }

  std::unique_ptr<JournalWriter> NewWriter() {
    return std::make_unique<JournalWriter>(std::make_unique<Win32JournalStore>(state_), "Undo");
  }

  // A run of the real walk over `paths` (from .img to .dcm unless `fields` say otherwise),
  // journalled.
  RunOutcome Convert(const PathList& paths, const ExtensionFields& fields = {}) {
    testing::FakeRunView view;
    ConversionRun run(file_system_, view, NativePathSyntax());
    run.set_journal(writer_.get());
    const RunOutcome outcome = run.Run(paths, fields);
    EXPECT_EQ(view.errors, Names{});
    return outcome;
  }

  UndoResult Undo() { return UndoLastRun(store_, files_, /*dry_run=*/false, view_, report_); }

  std::vector<JournalName> Journals() {
    std::string error;
    const std::optional<std::vector<JournalName>> journals = store_.List(&error);
    EXPECT_TRUE(journals) << error;
    return journals.value_or(std::vector<JournalName>{});
  }

  testing::TempDir dir_;
  std::string tree_ = dir_ / "tree";
  std::string state_ = dir_ / "appdata\\ExtChanger\\undo";
  Win32FileSystem file_system_;
  std::unique_ptr<JournalWriter> writer_ = NewWriter();
  Win32JournalStore store_{state_};
  Win32UndoFileSystem files_;
  testing::FakeRunView view_;
  RecordingReport report_{tree_ + "\\"};
  // The last one's name is in no legacy code page.
  const Names before_ = {"a.img", "c.img", "sub\\b.IMG", "sub\\c.txt", "\xD0\x9F\xD1\x80.img"};
  const Names after_ = {"a.dcm", "c.dcm", "sub\\b.dcm", "sub\\c.txt", "\xD0\x9F\xD1\x80.dcm"};
};

TEST_F(UndoWin32Test, DroppedFolderTakenBackWholeThenNothingLeft) {
  ASSERT_EQ(Convert({tree_}), RunOutcome::kApplied);
  ASSERT_EQ(TreeNames(tree_), after_);
  EXPECT_TRUE(writer_->last_run_undoable());
  const std::optional<RunToUndo> run = FindRunToUndo(store_);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->file_count, 4u);
  EXPECT_EQ(run->input_ext, ".IMG");

  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(result.restored, 4u);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(report_.not_restored, Names{});
  EXPECT_EQ(TreeNames(tree_), before_);
  EXPECT_EQ(report_.progress.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{4}));
  EXPECT_EQ(report_.progress.back(), std::make_pair(std::uint64_t{4}, std::uint64_t{4}));
  ASSERT_EQ(Journals().size(), 1u);
  EXPECT_EQ(Journals()[0].state, JournalState::kTakenBack);
  EXPECT_FALSE(FindRunToUndo(store_));
  EXPECT_EQ(Undo().outcome, UndoOutcome::kNothingToUndo);
}

// Paths named on the command line come relative to the current folder, or whole: their folder
// is made absolute as the system resolves it.
TEST_F(UndoWin32Test, RelativeAndForwardSlashPathsAreTakenBack) {
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(WideFromUtf8(tree_).c_str()));
  const RunOutcome outcome = Convert({"a.img", "sub/b.IMG", ".\\c.img", "\xD0\x9F\xD1\x80.img"});
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(outcome, RunOutcome::kApplied);
  ASSERT_EQ(TreeNames(tree_), after_);
  EXPECT_EQ(Undo().restored, 4u);
  EXPECT_EQ(report_.not_restored, Names{});
  EXPECT_EQ(TreeNames(tree_), before_);
}

struct ConflictCase {
  const char* label;
  // Changes the tree (at `tree`) after the run renamed its three files.
  std::function<void(const std::string& tree)> meanwhile;
  std::string reason;  // why sub\b.dcm stays, as the report says
  Names after;
};

void PrintTo(const ConflictCase& test, std::ostream* out) { *out << test.label; }

class UndoWin32ConflictTest : public UndoWin32Test,
                              public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(UndoWin32ConflictTest, RestoresTheRestAndLeavesTheConflictAlone) {
  const ConflictCase& test = GetParam();
  ASSERT_EQ(Convert({tree_}), RunOutcome::kApplied);
  test.meanwhile(tree_);
  const UndoResult result = Undo();
  EXPECT_EQ(result.outcome, UndoOutcome::kDone);
  EXPECT_EQ(result.restored, 3u);
  EXPECT_EQ(report_.not_restored, Names{"sub\\b.dcm -> sub\\b.IMG: " + test.reason});
  EXPECT_EQ(TreeNames(tree_), test.after);
  EXPECT_EQ(Journals()[0].state, JournalState::kTakenBack) << "failures were reported";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoWin32ConflictTest,
    ::testing::Values(
        ConflictCase{
            "OldNameTakenMeanwhile",
            [](const std::string& tree) { WriteFileAt(tree + "\\sub\\b.IMG", "new"); },
            SystemErrorText(ERROR_ALREADY_EXISTS),
            {"a.img", "c.img", "sub\\b.IMG", "sub\\b.dcm", "sub\\c.txt", "\xD0\x9F\xD1\x80.img"}},
        ConflictCase{"AnotherFileHoldsTheNewName",
                     [](const std::string& tree) {
                       WriteFileAt(tree + "\\sub\\other", "other, and longer");
                       DeleteFileW(ExtendedLengthPath(tree + "\\sub\\b.dcm").c_str());
                       MoveFileExW(ExtendedLengthPath(tree + "\\sub\\other").c_str(),
                                   ExtendedLengthPath(tree + "\\sub\\b.dcm").c_str(), 0);
                     },
                     "not the file that was renamed",
                     {"a.img", "c.img", "sub\\b.dcm", "sub\\c.txt", "\xD0\x9F\xD1\x80.img"}},
        ConflictCase{"FileGone",
                     [](const std::string& tree) {
                       DeleteFileW(ExtendedLengthPath(tree + "\\sub\\b.dcm").c_str());
                     },
                     SystemErrorText(ERROR_FILE_NOT_FOUND),
                     {"a.img", "c.img", "sub\\c.txt", "\xD0\x9F\xD1\x80.img"}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// A run killed after its records were written but before all its renames: only what was renamed
// goes back, and the records of renames never made are passed over in silence.
TEST_F(UndoWin32Test, KilledRunGetsBackExactlyWhatWasRenamed) {
  ASSERT_EQ(writer_->Start(".IMG", ".dcm"), "");
  for (const char* name : {"a", "c"}) {
    writer_->WillRename(tree_ + "\\", std::string(name) + ".img", std::string(name) + ".dcm",
                        file_system_.IdentityOf(tree_ + "\\" + name + ".img"), FileIdentity{});
  }
  std::string error;
  ASSERT_TRUE(writer_->WriteAhead(&error)) << error;
  ASSERT_TRUE(MoveFileExW(ExtendedLengthPath(tree_ + "\\a.img").c_str(),
                          ExtendedLengthPath(tree_ + "\\a.dcm").c_str(), 0));
  // While the run is going, its journal is locked: neither the menu nor an undo takes the run
  // before it in its place.
  EXPECT_FALSE(FindRunToUndo(store_));
  const UndoResult busy = Undo();
  EXPECT_EQ(busy.outcome, UndoOutcome::kBusy);
  EXPECT_THAT(busy.error, ::testing::StartsWith("a run is still going (process " +
                                                std::to_string(GetCurrentProcessId()) + ")"));
  writer_.reset();  // its handle closed, as the system closes a killed process's
  ASSERT_EQ(Journals().size(), 1u);
  EXPECT_EQ(Journals()[0].state, JournalState::kOpen);

  EXPECT_EQ(FindRunToUndo(store_)->file_count, 2u) << "the records written";
  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 1u);
  EXPECT_EQ(report_.not_restored, Names{});
  EXPECT_EQ(TreeNames(tree_), before_);
}

// A change of letter case alone, which the volume takes for the same name, goes back as it came:
// through a temporary name.
TEST_F(UndoWin32Test, CaseOnlyChangeTakenBack) {
  ASSERT_EQ(Convert({tree_}, ExtensionFields{"img", "IMG"}), RunOutcome::kApplied);
  ASSERT_EQ(TreeNames(tree_),
            (Names{"a.IMG", "c.IMG", "sub\\b.IMG", "sub\\c.txt", "\xD0\x9F\xD1\x80.IMG"}));
  const UndoResult result = Undo();
  EXPECT_EQ(result.restored, 3u);
  EXPECT_EQ(report_.not_restored, Names{});
  EXPECT_EQ(TreeNames(tree_), before_);
}

// A run killed between the two steps of a case-only change left the file under the temporary
// name; before the next run it is put back under its old name, and the undo then finds nothing
// left to do.
TEST_F(UndoWin32Test, CaseOnlyChangeKilledHalfWayIsSettledBeforeTheNextRun) {
  ASSERT_EQ(writer_->Start(".IMG", ".IMG"), "");
  const std::uint64_t record = writer_->WillRename(tree_ + "\\", "a.img", "a.IMG",
                                                   file_system_.IdentityOf(tree_ + "\\a.img"), FileIdentity{});
  std::string error;
  ASSERT_TRUE(writer_->WriteAhead(&error)) << error;
  ASSERT_TRUE(writer_->WillTakeSteps(record, RenameMethod::kThroughTemporaryName, &error)) << error;
  const std::string temporary = TemporaryNameFor("a.IMG");
  ASSERT_TRUE(MoveFileExW(ExtendedLengthPath(tree_ + "\\a.img").c_str(),
                          ExtendedLengthPath(tree_ + "\\" + temporary).c_str(), 0));
  writer_.reset();

  SettleInterruptedRuns(store_, files_);
  EXPECT_EQ(TreeNames(tree_), before_);
  ASSERT_EQ(Journals().size(), 1u);
  EXPECT_EQ(Journals()[0].state, JournalState::kInterrupted);
  const UndoResult result = Undo();
  EXPECT_EQ(result.restored + result.not_restored, 0u);
  EXPECT_EQ(TreeNames(tree_), before_);
}

// Below the folder of the journals and of the tree lie paths far longer than MAX_PATH, and names
// outside every legacy code page; the long form of the wide calls reaches them.
TEST_F(UndoWin32Test, LongPathsGoBack) {
  std::string folder = tree_;
  for (int level = 0; level < 6; ++level) {
    folder += "\\" + std::string(60, static_cast<char>('p' + level));
    ASSERT_TRUE(CreateDirectoryW(ExtendedLengthPath(folder).c_str(), nullptr));
  }
  const std::string name = std::string(120, 'x') + "\xD0\x9F\xD1\x80\xE6\x97\xA5";
  WriteFileAt(folder + "\\" + name + ".img", "deep");
  ASSERT_EQ(writer_->Start(".IMG", ".dcm"), "");
  HANDLE file =
      CreateFileW(ExtendedLengthPath(folder + "\\" + name + ".img").c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FileIdentity identity = Win32IdentityOfOpenFile(file, Win32VolumeSerialOf(file)).value();
  CloseHandle(file);
  writer_->WillRename(folder + "\\", name + ".img", name + ".dcm", identity, FileIdentity{});
  std::string error;
  ASSERT_TRUE(writer_->WriteAhead(&error)) << error;
  ASSERT_TRUE(MoveFileExW(ExtendedLengthPath(folder + "\\" + name + ".img").c_str(),
                          ExtendedLengthPath(folder + "\\" + name + ".dcm").c_str(), 0));
  EXPECT_EQ(writer_->Finish(1), "");

  EXPECT_EQ(Undo().restored, 1u);
  EXPECT_EQ(report_.not_restored, Names{});
  EXPECT_EQ(GetFileAttributesW(ExtendedLengthPath(folder + "\\" + name + ".img").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(UndoWin32Test, KeepsTheLastTenRunsKilledOnesCounted) {
  std::vector<std::string> stems;
  for (int run = 0; run < 12; ++run) {
    const std::string name = "f" + std::to_string(run);
    WriteFileAt(tree_ + "\\" + name + ".img");
    std::unique_ptr<JournalWriter> writer = NewWriter();
    ASSERT_EQ(writer->Start(".IMG", ".dcm"), "");
    writer->WillRename(tree_ + "\\", name + ".img", name + ".dcm",
                       file_system_.IdentityOf(tree_ + "\\" + name + ".img"), FileIdentity{});
    std::string error;
    ASSERT_TRUE(writer->WriteAhead(&error)) << error;
    // Every other run is killed: no Finish.
    if (run % 2 == 0) {
      EXPECT_EQ(writer->Finish(1), "");
    }
    writer.reset();
    stems.push_back(Journals().back().stem);
  }
  ASSERT_EQ(writer_->Start(".IMG", ".dcm"), "");
  std::vector<std::string> kept;
  for (const JournalName& journal : Journals()) kept.push_back(journal.stem);
  kept.pop_back();  // the new run's own
  EXPECT_EQ(kept, std::vector<std::string>(stems.begin() + 2, stems.end()));
}

TEST_F(UndoWin32Test, UnwritableFolderIsKnownAtStart) {
  WriteFileAt(dir_ / "appdata", "a file where the folder would be");
  const std::string trouble = writer_->Start(".IMG", ".dcm");
  EXPECT_THAT(trouble, ::testing::StartsWith("cannot keep an undo journal in '" + state_ + "': "));
  EXPECT_THAT(trouble, ::testing::EndsWith("; this run cannot be undone"));
}

struct VolumeCase {
  const char* label;
  const char* root;  // null: the test's temp folder
};

void PrintTo(const VolumeCase& test, std::ostream* out) { *out << test.label; }

class IdentityVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

// The identity a run takes is the one the undo finds again after the rename, and it is a file's
// own, on a volume that gives no serial number too (under Wine, tmpfs).
TEST_P(IdentityVolumeTest, LastsThroughARenameAndTellsFilesApart) {
  testing::TempDir temp;
  std::string folder = temp / "volume";
  if (GetParam().root != nullptr) {
    if (GetFileAttributesA(GetParam().root) == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << GetParam().root << " is not there";
    folder = std::string(GetParam().root) + "\\extchanger-identity-" +
             std::to_string(GetCurrentProcessId());
  }
  ASSERT_TRUE(CreateDirectoryW(ExtendedLengthPath(folder).c_str(), nullptr));
  WriteFileAt(folder + "\\a.img", "a");
  WriteFileAt(folder + "\\b.img", "bb");
  Win32FileSystem file_system;
  const FileIdentity a = file_system.IdentityOf(folder + "\\a.img");
  const FileIdentity b = file_system.IdentityOf(folder + "\\b.img");
  ASSERT_TRUE(MoveFileExW(ExtendedLengthPath(folder + "\\a.img").c_str(),
                          ExtendedLengthPath(folder + "\\a.dcm").c_str(), 0));
  Win32UndoFileSystem files;
  UndoTrouble trouble;
  const std::string path = folder + "\\";
  const std::unique_ptr<UndoFolder> undo_folder =
      files.OpenFolder(RecordedFolder{path, std::nullopt}, &trouble);
  ASSERT_TRUE(undo_folder) << trouble.reason;
  const NameNow renamed = undo_folder->Look("a.dcm");
  ASSERT_TRUE(renamed.identity);
  EXPECT_EQ(renamed.identity->inode, a.inode);
  EXPECT_TRUE(a.Matches(*renamed.identity));
  EXPECT_NE(a.inode, b.inode);
  EXPECT_FALSE(b.Matches(*renamed.identity));
  for (const char* name : {"a.dcm", "b.img"})
    DeleteFileW(ExtendedLengthPath(folder + "\\" + name).c_str());
  RemoveDirectoryW(ExtendedLengthPath(folder).c_str());
}

INSTANTIATE_TEST_SUITE_P(Volumes, IdentityVolumeTest,
                         ::testing::Values(VolumeCase{"TempFolder", nullptr},
                                           VolumeCase{"Tmpfs", "Z:\\dev\\shm"}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
