// Runs under the command line's rules: every file, the output extension appended, only DICOM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/conversion_run.h"
#include "core/run_texts.h"
#include "testing/dicom_bytes.h"
#include "testing/fake_file_system.h"
#include "testing/fake_run_view.h"

namespace extchanger {
namespace {

using testing::FakeFileSystem;
using testing::FakeRunView;
using Names = std::vector<std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A DICOM image as a scanner writes it, and one written without the preamble.
const std::string kDicom = testing::DicomFile(
    testing::kExplicitVrLittleEndian, testing::DicomElement(true, {0x0008, 0x0060}, "CS", "MR"));
// Starts straight with a data element of group 0008, so recognising it as DICOM has to rest on the
// elements themselves.
const std::string kDicomWithoutPreamble =
    testing::DicomElement(false, {0x0008, 0x0005}, "", "ISO_IR 100") +
    testing::DicomElement(false, {0x0008, 0x0060}, "", "MR");
// An Analyze header starts with its own size, 348.
const std::string kAnalyzeHeader = std::string("\x5c\x01\x00\x00", 4) + std::string(344, '\0');

// Each test gets a fresh fake file system and view, fills the folder, runs once under the rules it
// examines, then checks the names left behind and what the view was told.
class FileRulesRunTest : public ::testing::Test {
 protected:
  // A scanner's folder: DICOM images under three kinds of names beside an Analyze pair.
  void AddScans() {
    // Shares its extension with brain.img, so a run for "img" can tell the two apart by content
    // only.
    AddFile("scans/ge_scan.img", kDicom);
    // Its last "." precedes "123": replacing the extension would lose that number, while appending
    // keeps the whole UID.
    AddFile("scans/1.2.840.1234567890.123", kDicomWithoutPreamble);
    AddFile("scans/IM0001.IMA", kDicom);
    AddFile("scans/brain.hdr", kAnalyzeHeader);
    AddFile("scans/brain.img", std::string(512, '\0'));
  }
  void AddFile(const std::string& path, const std::string& contents) {
    fs_.AddFile(path);
    fs_.SetContents(path, contents);
  }
  // The rules are set before the run starts, and the fields go in as a user types them, without
  // the dot.
  RunOutcome Run(const FileRules& rules, ExtensionFields fields,
                 const PathList& paths = {"scans"}) {
    run_.set_rules(rules);
    return run_.Run(paths, fields);
  }

  FakeFileSystem fs_;
  FakeRunView view_;
  PathSyntax syntax_ = PosixPathSyntax();
  // Declared last because it is constructed from the three members above, and members are
  // initialised in order of declaration.
  ConversionRun run_{fs_, view_, syntax_};
};

constexpr FileRules kScannerRules{.every_file = true, .append = true, .only_dicom = true};

TEST_F(FileRulesRunTest, OnlyDicomLeavesTheAnalyzePairAndSaysHowMany) {
  AddScans();
  const RunOutcome outcome = Run({.only_dicom = true}, {"img", "dcm"});
  EXPECT_EQ(view_.confirmations,
            Names{ConfirmationText(1, ".IMG", ".dcm", FileRules{.only_dicom = true})});
  EXPECT_EQ(view_.confirmations[0],
            "Do you REALLY want to convert 1 DICOM file changing the extension .IMG to have the "
            "extension .dcm?");
  // The expected names stand in the order the files were added; a renamed file keeps its place in
  // the listing.
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.dcm", "1.2.840.1234567890.123", "IM0001.IMA",
                                       "brain.hdr", "brain.img"}));
  // Said once, though both passes meet it.
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].kind, RunFailure::Kind::kNotDicom);
  // Only brain.img counts: brain.hdr is no DICOM either, but its extension already rules it out.
  EXPECT_EQ(view_.failures[0].files, 1u);
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(ReportBoxText(view_.reports[0], 1), "left 1 file that is not DICOM.");
  // Files left for not being DICOM do not make the run a failure.
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 0);
}

TEST_F(FileRulesRunTest, AppendingToEveryDicomFileKeepsUidsWholeAndLeavesOthers) {
  AddScans();
  // Ends with the output extension in another letter case, so it is neither among the 3 files to
  // convert nor among the 2 reported as not DICOM.
  AddFile("scans/done.DCM", kDicom);
  const RunOutcome outcome = Run(kScannerRules, {"*", "dcm"});
  EXPECT_EQ(view_.confirmations,
            Names{"Do you REALLY want to convert 3 DICOM files adding the extension .dcm to "
                  "their names?"});
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.img.dcm", "1.2.840.1234567890.123.dcm",
                                       "IM0001.IMA.dcm", "brain.hdr", "brain.img", "done.DCM"}));
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].files, 2u);
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 0);
}

TEST_F(FileRulesRunTest, EveryKindOfPassSaysTheSame) {
  struct Mode {
    const char* name;
    bool dry_run;
    bool one_walk;
  };
  for (const Mode mode : {Mode{"dry run", true, false}, Mode{"one walk", false, true}}) {
    SCOPED_TRACE(mode.name);
    // Built anew for each mode, since the renames and reports of one pass would otherwise show up
    // in the next one's expectations.
    FakeFileSystem fs;
    FakeRunView view;
    fs.AddFile("scans/IM1");
    fs.SetContents("scans/IM1", kDicom);
    fs.AddFile("scans/brain.img");
    ConversionRun run(fs, view, syntax_);
    run.set_dry_run(mode.dry_run);
    run.set_one_walk(mode.one_walk);
    run.set_rules(kScannerRules);
    const RunOutcome outcome = run.Run({"scans"}, {"*", "dcm"});
    if (mode.dry_run) {
      EXPECT_EQ(view.planned_renames, (Pairs{{"scans/IM1", "scans/IM1.dcm"}}));
      // A dry run names each file it would leave, with the reason; the one-walk run below reports
      // such files only through the failure count.
      EXPECT_EQ(view.not_taken, (Pairs{{"scans/brain.img", kNotDicomReason}}));
    } else {
      EXPECT_EQ(fs.Names("scans"), (Names{"IM1.dcm", "brain.img"}));
      EXPECT_TRUE(view.not_taken.empty());
    }
    ASSERT_EQ(view.failures.size(), 1u);
    EXPECT_EQ(view.failures[0].kind, RunFailure::Kind::kNotDicom);
    EXPECT_EQ(CommandLineExitCode(outcome, run), 0);
  }
}

// An unreadable file can't be judged DICOM or not, so it keeps its name. Unlike a file known not
// to be DICOM, it turns the exit code to 1, while the other images are still renamed.
TEST_F(FileRulesRunTest, AFileThatCannotBeReadIsAFailure) {
  AddScans();
  fs_.FailRead("scans/IM0001.IMA");
  const RunOutcome outcome = Run(kScannerRules, {"*", "dcm"});
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.img.dcm", "1.2.840.1234567890.123.dcm",
                                       "IM0001.IMA", "brain.hdr", "brain.img"}));
  // Picked out by kind and path because the Analyze pair is left behind in this run as well. The
  // count of exactly 1 also checks that the file is not reported twice.
  const auto unread =
      std::count_if(view_.failures.begin(), view_.failures.end(), [](const RunFailure& failure) {
        return failure.kind == RunFailure::Kind::kUnreadFile && failure.path == "scans/IM0001.IMA";
      });
  EXPECT_EQ(unread, 1);
  EXPECT_EQ(CommandLineExitCode(outcome, run_), 1);
}

TEST_F(FileRulesRunTest, ANamedFileIsReadByItsPath) {
  AddScans();
  // The paths are files here, not their folder: the content test still applies to brain.hdr, and
  // the DICOM files beside them that were not named stay untouched.
  Run(kScannerRules, {"*", "dcm"}, {"scans/IM0001.IMA", "scans/brain.hdr"});
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.img", "1.2.840.1234567890.123", "IM0001.IMA.dcm",
                                       "brain.hdr", "brain.img"}));
}

// Every file without --append: each extension replaced, and a file without one given the output
// extension; a new name that matches again is not renamed a second time.
TEST_F(FileRulesRunTest, EveryFileReplacesEachExtension) {
  AddScans();
  Run({.every_file = true}, {"*", "dcm"});
  EXPECT_EQ(view_.confirmations,
            Names{"Do you REALLY want to convert 5 files changing any extension to .dcm?"});
  // brain.hdr and brain.img both lead to brain.dcm. The first takes the name, and since a rename
  // never replaces an existing entry, the second keeps its own, although the confirmation counted
  // all 5. The UID loses its last number, ".123", which is what appending avoids.
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.dcm", "1.2.840.1234567890.dcm", "IM0001.dcm",
                                       "brain.dcm", "brain.img"}));
}

// Appending with an input extension: only its files, and the whole name kept.
TEST_F(FileRulesRunTest, AppendTakesTheInputExtensionsFilesOnly) {
  AddScans();
  Run({.append = true}, {"IMA", "dcm"});
  EXPECT_EQ(view_.confirmations, Names{"Do you REALLY want to convert 1 file with the extension "
                                       ".IMA adding the extension .dcm to its name?"});
  EXPECT_EQ(fs_.Names("scans"), (Names{"ge_scan.img", "1.2.840.1234567890.123", "IM0001.IMA.dcm",
                                       "brain.hdr", "brain.img"}));
}

TEST_F(FileRulesRunTest, AppendingNothingIsRefused) {
  AddScans();
  // With nothing to append, each new name would equal the old one, so the run is refused before
  // any rename.
  EXPECT_EQ(Run(kScannerRules, {"*", ""}), RunOutcome::kRefused);
  EXPECT_EQ(view_.errors, Names{kNothingToAppendText});
  EXPECT_TRUE(fs_.renames().empty());
}

TEST_F(FileRulesRunTest, NothingToTakeSaysWhichFilesWereLookedFor) {
  AddFile("scans/brain.img", std::string(512, '\0'));
  AddFile("scans/IM1.dcm", kDicom);
  EXPECT_EQ(Run(kScannerRules, {"*", "dcm"}), RunOutcome::kNoMatch);
  EXPECT_EQ(view_.messages,
            Names{"Unable to find any DICOM files whose names do not end with .dcm"});
  // Only brain.img is reported; IM1.dcm is DICOM but already carries the ending, which is no
  // failure.
  ASSERT_EQ(view_.failures.size(), 1u);
  EXPECT_EQ(view_.failures[0].kind, RunFailure::Kind::kNotDicom);
}

// Every file takes a file-set's files too, so its DICOMDIR is read as for files without an
// extension.
TEST_F(FileRulesRunTest, EveryFileKeepsADicomFileSetWhole) {
  fs_.AddFile("CD/IM000001");
  fs_.SetContents("CD/IM000001", kDicom);
  AddFile("CD/LOOSE", kDicom);
  // The DICOMDIR lists IM000001 but not LOOSE. Renaming a listed file would break the reference to
  // it, so that file and the DICOMDIR keep their names, and only LOOSE takes the extension.
  AddFile("CD/DICOMDIR", testing::Dicomdir(true, {"IM000001"}, false));
  Run(kScannerRules, {"*", "dcm"}, {"CD"});
  EXPECT_EQ(fs_.Names("CD"), (Names{"IM000001", "LOOSE.dcm", "DICOMDIR"}));
}

// The window's rules are the default: a "*" field is the extension "*".
TEST_F(FileRulesRunTest, WithoutRulesAStarIsAnExtension) {
  // A file whose extension really is "*". If the field were taken as a wildcard, b.img would be
  // renamed as well.
  fs_.AddFile("scans/a.*");
  fs_.AddFile("scans/b.img");
  Run(FileRules{}, {"*", "dcm"});
  EXPECT_EQ(fs_.Names("scans"), (Names{"a.dcm", "b.img"}));
  EXPECT_EQ(view_.confirmations, Names{ConfirmationText(1, ".*", ".dcm")});
}

}  // namespace
}  // namespace extchanger
