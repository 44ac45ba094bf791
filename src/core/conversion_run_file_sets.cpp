// The conversion run's part in DICOM file-sets: the walk enters one at a folder that holds a
// DICOMDIR, and the files it lists keep their names until the walk leaves that folder.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/conversion_run.h"
#include "core/dicomdir_reader.h"
#include "core/extension.h"
#include "core/text_catalog.h"

namespace extchanger {

namespace {

// Why the files a DICOMDIR lists keep their names: it finds them by those names alone.
constexpr const char* kFileSetWouldBreak = ToLocalize("renaming them would break it");

// The spellings a DICOMDIR is looked for under: the standard's, and the one a CD mounted on
// Linux shows. Only these are read; a DICOMDIR in any other letter case still keeps its name.
constexpr std::string_view kDicomdirSpellings[] = {"DICOMDIR", "dicomdir"};

}  // namespace

// A folder tells that it holds a DICOMDIR only by a read that finds one: found in the listing,
// it could come after the files it lists, which the walk has renamed by then. Only a run that
// takes files without an extension (or every file) ever looks: the DICOMDIR and every file of a
// file-set are named without one (a file ID's components are at most eight of A-Z, 0-9 and
// "_"), so no other input extension can match them, and other runs pay no call per folder for
// it.
bool ConversionRun::EnterFileSet(Folder& folder, std::size_t dir_length) {
  if (!run_.state.InputExt.empty() && !rules_.every_file) return false;
  // The counting pass looked in every folder; where it found none, the apply pass need not.
  if (run_.counted_before && !run_.file_set_counted) return false;
  std::string bytes;
  for (const std::string_view name : kDicomdirSpellings) {
    path_.resize(dir_length);
    path_ += name;
    error_.clear();
    const bool found = folder.ReadChild(name, path_, kMaxDicomdirBytes, &bytes, &error_);
    if (!found && error_.empty()) continue;
    std::vector<std::vector<std::string>> file_ids;
    if (found && ReadReferencedFileIds(bytes, &file_ids, &error_)) {
      run_.file_sets.emplace_back(path_, dir_length, file_ids, syntax_.separator);
    } else {
      run_.file_sets.emplace_back(path_, dir_length, std::move(error_));
      if (run_.reported_file_sets.insert(path_).second) {
        std::string_view folder_path = std::string_view(path_).substr(0, dir_length);
        if (folder_path.size() > 1) folder_path.remove_suffix(1);
        RunFailure failure{RunFailure::Kind::kUnreadFileSet, std::string(folder_path),
                           std::string(), run_.file_sets.back().reason()};
        view_.ShowFailure(failure);
        run_.report.Add(std::move(failure));
      }
    }
    error_.clear();
    path_.resize(dir_length);
    if (run_.noting_counted) run_.file_set_counted = true;
    return true;
  }
  path_.resize(dir_length);
  return false;
}

void ConversionRun::LeaveFileSet() {
  const DicomFileSet& file_set = run_.file_sets.back();
  if (file_set.readable() && file_set.kept > 0 &&
      run_.reported_file_sets.insert(file_set.dicomdir_path()).second) {
    RunFailure failure{RunFailure::Kind::kKeptForFileSet, file_set.dicomdir_path(), std::string(),
                       Localized(kFileSetWouldBreak), file_set.kept};
    view_.ShowFailure(failure);
    run_.report.Add(std::move(failure));
  }
  run_.file_sets.pop_back();
}

bool ConversionRun::KeptForFileSet(std::string_view name) {
  if (IsDicomdirName(name)) return true;
  for (auto file_set = run_.file_sets.rbegin(); file_set != run_.file_sets.rend(); ++file_set) {
    if (file_set->Keeps(path_)) {
      ++file_set->kept;
      if (run_.on_match == &ConversionRun::PreviewRename) PreviewKept(*file_set);
      return true;
    }
  }
  return false;
}

// The confirmation's details show a kept file beside the renames, with why it stays.
void ConversionRun::PreviewKept(const DicomFileSet& file_set) {
  FormNewPath();
  if (new_path_ == path_) return;
  if (preview_->full()) {
    ++preview_->unlisted;
    return;
  }
  preview_->listed.push_back(
      PlannedRename{path_.substr(run_.preview_start), new_path_.substr(run_.preview_start), false,
                    file_set.readable() ? Localized("its DICOMDIR lists it")
                                        : Localized("its DICOMDIR cannot be read")});
}

}  // namespace extchanger
