// A run over a DICOM file-set: the DICOMDIR and the files it lists keep their names.
#include <gtest/gtest.h>

#include "core/conversion_run.h"
#include "core/run_texts.h"
#include "testing/dicom_bytes.h"
#include "testing/fake_file_system.h"
#include "testing/fake_run_view.h"

namespace extchanger {
namespace {

using testing::Dicomdir;
using testing::FakeFileSystem;
using testing::FakeRunView;
using Names = std::vector<std::string>;

class DicomFileSetRunTest : public ::testing::Test {
 protected:
  // A scanner's export: the DICOMDIR lists two of the three images, one of them in a folder.
  // The listing reports the DICOMDIR after the images, as a hashed folder may.
  void AddExport(const std::string& dicomdir_name = "DICOMDIR") {
    fs_.AddFile("CD/IM000001");
    fs_.AddFile("CD/DICOM/im000002");
    fs_.AddFile("CD/NOTES");
    fs_.AddFile("CD/" + dicomdir_name);
    fs_.SetContents("CD/" + dicomdir_name,
                    Dicomdir(true, {"IM000001", "DICOM\\IM000002"}, /*undefined_lengths=*/true));
  }

  RunOutcome Run(const PathList& paths) { return run_.Run(paths, ExtensionFields{"", "dcm"}); }

  FakeFileSystem fs_;
  FakeRunView view_;
  PathSyntax syntax_ = PosixPathSyntax();
  ConversionRun run_{fs_, view_, syntax_};
};

TEST_F(DicomFileSetRunTest, ListedFilesAndTheDicomdirKeepTheirNamesAndAreNotCounted) {
  AddExport();
  const RunOutcome outcome = Run({"CD"});
  EXPECT_EQ(view_.confirmations, Names{ConfirmationText(1, "", ".dcm")});
  EXPECT_EQ(fs_.Names("CD"), (Names{"IM000001", "DICOM", "NOTES.dcm", "DICOMDIR"}));
  EXPECT_EQ(fs_.Names("CD/DICOM"), Names{"im000002"});
  // Said once, though both passes meet the file-set.
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].kind, RunFailure::Kind::kKeptForFileSet);
  EXPECT_EQ(view_.failures[0].path, "CD/DICOMDIR");
  EXPECT_EQ(view_.failures[0].files, 2u);
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(ReportBoxText(view_.reports[0], 1),
            "files that 1 DICOMDIR lists kept their names, so that it finds them still.\n"
            "CD/DICOMDIR: kept 2 files that it lists: renaming them would break it");
  // The file-set kept whole is what the run should do: no failure for the exit code.
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 0);
}

TEST_F(DicomFileSetRunTest, EveryKindOfRunKeepsThem) {
  struct Mode {
    const char* name;
    bool dry_run;
    bool one_walk;
  };
  for (const Mode mode : {Mode{"dry run", true, false}, Mode{"one walk", false, true}}) {
    SCOPED_TRACE(mode.name);
    FakeFileSystem fs;
    FakeRunView view;
    fs.AddFile("CD/IM000001");
    fs.AddFile("CD/X");
    fs.AddFile("CD/dicomdir");
    fs.SetContents("CD/dicomdir", Dicomdir(false, {"IM000001"}, false));
    ConversionRun run(fs, view, syntax_);
    run.set_dry_run(mode.dry_run);
    run.set_one_walk(mode.one_walk);
    run.Run({"CD"}, ExtensionFields{"", "dcm"});
    if (mode.dry_run) {
      EXPECT_EQ(view.planned_renames,
                (std::vector<std::pair<std::string, std::string>>{{"CD/X", "CD/X.dcm"}}));
    } else {
      EXPECT_EQ(fs.Names("CD"), (Names{"IM000001", "X.dcm", "dicomdir"}));
    }
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].path, "CD/dicomdir");
  }
}

TEST_F(DicomFileSetRunTest, TheConfirmationsDetailsShowTheKeptFilesAndWhy) {
  AddExport();
  RenamePreview preview;
  run_.set_preview(&preview);
  view_.AnswerNext(false);
  Run({"CD"});
  EXPECT_EQ(preview.listed,
            (std::vector<PlannedRename>{
                {"CD/IM000001", "CD/IM000001.dcm", false, "its DICOMDIR lists it"},
                {"CD/DICOM/im000002", "CD/DICOM/im000002.dcm", false, "its DICOMDIR lists it"},
                {"CD/NOTES", "CD/NOTES.dcm", false, ""}}));
}

// Each folder costs a look for its DICOMDIR in the pass that counts; the apply pass after it
// looks again only when the count found one.
TEST_F(DicomFileSetRunTest, TheApplyPassLooksOnlyWhereTheCountFoundAFileSet) {
  fs_.AddFile("d/a");
  fs_.AddFile("d/sub/b");
  run_.Run({"d"}, ExtensionFields{"", "dcm"});
  EXPECT_EQ(fs_.reads(), (Names{"d/DICOMDIR", "d/dicomdir", "d/sub/DICOMDIR", "d/sub/dicomdir"}));
  EXPECT_EQ(fs_.Names("d"), (Names{"a.dcm", "sub"}));

  FakeFileSystem with_set;
  with_set.AddFile("CD/IM1");
  with_set.AddFile("CD/NOTES");
  with_set.AddFile("CD/DICOMDIR");
  with_set.SetContents("CD/DICOMDIR", Dicomdir(true, {"IM1"}, false));
  ConversionRun run(with_set, view_, syntax_);
  run.Run({"CD"}, ExtensionFields{"", "dcm"});
  EXPECT_EQ(with_set.reads(), (Names{"CD/DICOMDIR", "CD/DICOMDIR"}));
}

// No file of a file-set has an extension: a run that takes files with one never looks.
TEST_F(DicomFileSetRunTest, ARunWithAnInputExtensionLooksForNoDicomdir) {
  fs_.AddFile("d/a.img");
  fs_.AddFile("d/sub/b.img");
  run_.Run({"d"}, ExtensionFields{"img", "dcm"});
  EXPECT_TRUE(fs_.reads().empty());
  EXPECT_EQ(fs_.Names("d"), (Names{"a.dcm", "sub"}));
}

TEST_F(DicomFileSetRunTest, ADicomdirInAnyLetterCaseKeepsItsName) {
  fs_.AddFile("d/DicomDir");
  fs_.AddFile("d/a.img");
  run_.Run({"d"}, ExtensionFields{"", "img"});
  EXPECT_EQ(fs_.Names("d"), (Names{"DicomDir", "a.img"}));
  EXPECT_EQ(view_.messages, Names{NoMatchText("")});
}

TEST_F(DicomFileSetRunTest, ANamedDicomdirKeepsItsName) {
  fs_.AddFile("CD/DICOMDIR");
  run_.Run({"CD/DICOMDIR"}, ExtensionFields{"", "dcm"});
  EXPECT_TRUE(fs_.renames().empty());
}

TEST_F(DicomFileSetRunTest, ADicomdirThatCannotBeReadKeepsEveryFileBelowItsFolder) {
  struct Case {
    const char* name;
    bool fail_read;
    std::string contents;
    std::string reason;
  };
  for (const Case& c :
       {Case{"refused", true, "", FakeFileSystem::kOpenFailed},
        Case{"not DICOM", false, "plain text", "it has no \"DICM\" after its 128-byte preamble"}}) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    FakeRunView view;
    fs.AddFile("top/CD/IM1");
    fs.AddFile("top/CD/sub/IM2");
    fs.AddFile("top/CD/DICOMDIR");
    fs.AddFile("top/other");
    fs.SetContents("top/CD/DICOMDIR", c.contents);
    if (c.fail_read) fs.FailRead("top/CD/DICOMDIR");
    ConversionRun run(fs, view, syntax_);
    const RunOutcome outcome = run.Run({"top"}, ExtensionFields{"", "dcm"});
    EXPECT_EQ(fs.renames(),
              (std::vector<std::pair<std::string, std::string>>{{"top/other", "top/other.dcm"}}));
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].kind, RunFailure::Kind::kUnreadFileSet);
    EXPECT_EQ(view.failures[0].path, "top/CD");
    EXPECT_EQ(view.failures[0].reason, c.reason);
    // Files the user asked for were left on a guess: that is something not done.
    EXPECT_EQ(CommandLineExitCode(outcome, run), 1);
  }
}

TEST_F(DicomFileSetRunTest, AFileSetEndsWithItsFolder) {
  AddExport();
  fs_.AddFile("elsewhere/IM000001");
  Run({"CD", "elsewhere"});
  EXPECT_EQ(fs_.Names("elsewhere"), Names{"IM000001.dcm"});
}

}  // namespace
}  // namespace extchanger
