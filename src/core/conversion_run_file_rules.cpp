// The conversion run's file rules: which files a run takes, by their names and, when it takes
// only DICOM files, by their first bytes, and the name each takes.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/ascii.h"
#include "core/conversion_run.h"
#include "core/dicom_sniff.h"
#include "core/extension.h"
#include "core/run_texts.h"

namespace extchanger {

bool ConversionRun::ChosenByName(std::string_view name) const {
  if (!rules_.every_file && !ExtensionMatches(name, run_.state.InputExt, syntax_)) return false;
  // Appended once, the output extension is not appended again.
  return !rules_.append || !EndsWithIgnoringAsciiCase(name, run_.state.OutputExt);
}

// Only the start of a file is read: enough for the sniff, and a walk of large images stays a
// walk of names.
bool ConversionRun::TakenByContent(Folder* folder, std::size_t name_offset) {
  if (!rules_.only_dicom) return true;
  error_.clear();
  const bool read = folder == nullptr
                        ? file_system_.ReadFile(path_, kDicomSniffBytes, &file_start_, &error_)
                        : folder->ReadChild(std::string_view(path_).substr(name_offset), path_,
                                            kDicomSniffBytes, &file_start_, &error_);
  if (!read) {
    // Gone since the listing: nothing to read is nothing to tell.
    if (error_.empty()) error_ = std::strerror(ENOENT);
    ReportUnread(RunFailure::Kind::kUnreadFile, path_, std::move(error_));
    error_.clear();
    return false;
  }
  if (LooksLikeDicom(file_start_)) return true;
  // The counting pass, or the one walk, counts them; a dry run lists each.
  if (!run_.counted_before) ++run_.not_dicom;
  if (dry_run_) view_.ShowNotTaken(path_, std::string(kNotDicomReason));
  return false;
}

void ConversionRun::ReportNotDicom() {
  if (run_.not_dicom == 0) return;
  RunFailure failure{RunFailure::Kind::kNotDicom, std::string(), std::string(),
                     std::string(kNotDicomReason), run_.not_dicom};
  view_.ShowFailure(failure);
  run_.report.Add(std::move(failure));
}

void ConversionRun::FormNewPath() {
  if (!rules_.append) {
    FormNewName(path_, run_.state.OutputExt, syntax_, &new_path_);
    return;
  }
  new_path_ = path_;
  new_path_ += run_.state.OutputExt;
}

}  // namespace extchanger
