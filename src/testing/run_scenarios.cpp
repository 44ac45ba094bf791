#include "testing/run_scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/conversion_run.h"
#include "core/run_texts.h"
#include "testing/fake_run_view.h"

namespace extchanger::testing {

namespace {

using Names = std::vector<std::string>;

// The question expected for a run with the default fields: the input "img" is shown as ".IMG", the
// output "dcm" as ".dcm".
std::string Asked(std::int64_t count) { return ConfirmationText(count, ".IMG", ".dcm"); }

}  // namespace

std::vector<RunScenario> RunScenarios() {
  constexpr bool kFolder = true;
  const std::string no_match = NoMatchText(".IMG");
  std::vector<RunScenario> scenarios;
  // Case differences, names with more dots and folders whose name matches: only files whose
  // last extension matches are renamed, each in its own folder.
  scenarios.push_back(
      {.name = "RenamesEveryMatchBelowTheFolderInPlace",
       .tree = {{"d/a.img"},
                {"d/b.IMG"},
                {"d/c.txt"},
                {"d/report.final.img"},
                {"d/a.img.bak"},
                {"d/sub/e.Img"},
                {"d/scans.img/f.img"}},
       .named = {"d"},
       .confirmations = {Asked(5)},
       .after = {"d/", "d/a.dcm", "d/a.img.bak", "d/b.dcm", "d/c.txt", "d/report.final.dcm",
                 "d/scans.img/", "d/scans.img/f.dcm", "d/sub/", "d/sub/e.dcm"}});
  scenarios.push_back({.name = "CancelLeavesEveryFile",
                       .tree = {{"d/a.img"}},
                       .named = {"d"},
                       .ok = false,
                       .confirmations = {Asked(1)},
                       .after = {"d/", "d/a.img"}});
  scenarios.push_back({.name = "NoMatchSaysSo",
                       .tree = {{"d/a.txt"}},
                       .named = {"d"},
                       .messages = {no_match},
                       .after = {"d/", "d/a.txt"}});
  // Each walk of a folder named twice counts its files again; the second walk of the apply
  // pass finds them renamed already.
  scenarios.push_back({.name = "SameFolderTwiceIsWalkedTwice",
                       .tree = {{"d/a.img"}, {"d/b.img"}},
                       .named = {"d", "d"},
                       .confirmations = {Asked(4)},
                       .after = {"d/", "d/a.dcm", "d/b.dcm"}});
  // A file named on its own and inside a folder named with it is counted twice and renamed
  // once; whichever comes second finds it done, which is no failure.
  scenarios.push_back({.name = "FolderAndAFileInItNamedTogether",
                       .tree = {{"d/a.img"}, {"d/b.img"}},
                       .named = {"d", "d/a.img"},
                       .confirmations = {Asked(3)},
                       .after = {"d/", "d/a.dcm", "d/b.dcm"}});
  scenarios.push_back({.name = "AFileAndTheFolderItIsInNamedTogether",
                       .tree = {{"d/a.img"}, {"d/b.img"}},
                       .named = {"d/a.img", "d"},
                       .confirmations = {Asked(3)},
                       .after = {"d/", "d/a.dcm", "d/b.dcm"}});
  // The search passes over system entries below a given folder, a system folder's whole
  // sub-tree with it; what the caller names directly is visited whatever its attributes.
  scenarios.push_back({.name = "SystemEntriesBelowAGivenFolderAreNeverTouched",
                       .tree = {{"d/plain.img"},
                                {"d/system.img", !kFolder, kAttributeSystem},
                                {"d/sysdir", kFolder, kAttributeSystem},
                                {"d/sysdir/inner.img"},
                                {"d/both.img", !kFolder, kAttributeSystem | kAttributeHidden}},
                       .named = {"d"},
                       .confirmations = {Asked(1)},
                       .after = {"d/", "d/both.img", "d/plain.dcm", "d/sysdir/",
                                 "d/sysdir/inner.img", "d/system.img"}});
  scenarios.push_back({.name = "SystemFileOrFolderNamedByTheCallerIsVisited",
                       .tree = {{"system.img", !kFolder, kAttributeSystem},
                                {"sysdir", kFolder, kAttributeSystem},
                                {"sysdir/inner.img"}},
                       .named = {"system.img", "sysdir"},
                       .confirmations = {Asked(2)},
                       .after = {"sysdir/", "sysdir/inner.dcm", "system.dcm"}});
  scenarios.push_back({.name = "FolderWithOnlySystemEntriesContributesNothing",
                       .tree = {{"d/hidden-away.img", !kFolder, kAttributeSystem}},
                       .named = {"d"},
                       .messages = {no_match},
                       .after = {"d/", "d/hidden-away.img"}});
  // A read-only file keeps its attribute under its new name.
  scenarios.push_back({.name = "HiddenAndReadOnlyFilesAreRenamedLikeAnyOther",
                       .tree = {{"d/hidden.img", !kFolder, kAttributeHidden},
                                {"d/readonly.img", !kFolder, kAttributeReadOnly},
                                {"d/hiddendir", kFolder, kAttributeHidden},
                                {"d/hiddendir/inner.img"}},
                       .named = {"d"},
                       .confirmations = {Asked(3)},
                       .after = {"d/", "d/hidden.dcm", "d/hiddendir/", "d/hiddendir/inner.dcm",
                                 "d/readonly.dcm (read-only)"}});
  // Windows cannot tell a missing path from a file: it is counted, and its rename fails.
  scenarios.push_back({.name = "MissingPathWithMatchingExtensionIsCountedAndLeftAlone",
                       .named = {"nothing-here.img"},
                       .confirmations = {Asked(1)},
                       .failures = 1});
  scenarios.push_back({.name = "FileWhoseWholeNameIsTheExtension",
                       .tree = {{"d/.img"}},
                       .named = {"d"},
                       .confirmations = {Asked(1)},
                       .after = {"d/", "d/.dcm"}});
  // Without an output extension the new name is the folder itself, so the rename fails.
  scenarios.push_back({.name = "FileWhoseWholeNameIsTheExtensionRemoved",
                       .tree = {{"e/.img"}},
                       .named = {"e"},
                       .output = "",
                       .confirmations = {ConfirmationText(1, ".IMG", "")},
                       .failures = 1,
                       .after = {"e/", "e/.img"}});
  return scenarios;
}

void CheckScenario(const RunScenario& scenario, ScenarioGround& ground) {
  for (const RunScenario::Entry& entry : scenario.tree)
    ground.Add(entry.path, entry.folder, entry.attributes);
  PathList paths;
  for (const std::string& named : scenario.named) paths.push_back(ground.PathOf(named));
  FakeRunView view;
  view.AnswerNext(scenario.ok);
  ConversionRun run(ground.file_system(), view, ground.syntax());
  run.Run(paths, ExtensionFields{scenario.input, scenario.output});
  EXPECT_EQ(view.confirmations, scenario.confirmations);
  EXPECT_EQ(view.messages, scenario.messages);
  EXPECT_EQ(view.failures.size(), scenario.failures);
  EXPECT_EQ(ground.Tree(), scenario.after);
}

void FakeScenarioGround::Add(const std::string& relative, bool folder, std::uint32_t attributes) {
  if (folder) {
    file_system_.AddFolder(relative, attributes);
  } else {
    // A file given no attributes gets the archive bit, as Windows sets it on a new file. Any other
    // value is taken as it is, without that bit added.
    file_system_.AddFile(relative, attributes == 0 ? kAttributeArchive : attributes);
  }
}

std::vector<std::string> FakeScenarioGround::Tree() {
  std::vector<std::string> tree;
  TreeBelow("", &tree);
  // The walk puts a folder's contents right after the folder; sorting the full paths makes the
  // order independent of how the file system lists names.
  std::sort(tree.begin(), tree.end());
  return tree;
}

void FakeScenarioGround::TreeBelow(const std::string& folder,
                                   std::vector<std::string>* tree) const {
  // The empty string stands for the ground itself, so top entries get no leading "/": "d" in ""
  // stays "d", and "a.img" in "d" becomes "d/a.img".
  for (const std::string& name : file_system_.Names(folder)) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    const std::uint32_t attributes = file_system_.AttributesOf(path);
    // A folder is marked by its closing "/" and nothing else; the read-only mark goes on files.
    if ((attributes & kAttributeDirectory) != 0) {
      tree->push_back(path + "/");
      TreeBelow(path, tree);
    } else {
      tree->push_back(path + ((attributes & kAttributeReadOnly) != 0 ? " (read-only)" : ""));
    }
  }
}

}  // namespace extchanger::testing
