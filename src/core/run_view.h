#pragma once

#include <cstdint>
#include <string>

#include "core/run_report.h"

namespace extchanger {

// The progress bar a run drives. Min is always 0.
struct ProgressBar {
  std::int64_t max = 100;
  std::int64_t position = 0;
};

// Where a pass stands, for views that show more than the bar.
struct PassStatus {
  bool count_only = true;
  std::uint64_t files_visited = 0;
  std::int64_t matches = 0;
  std::uint64_t renamed = 0;
};

// What a run needs of the window (or the terminal) that started it.
class RunView {
 public:
  virtual ~RunView() = default;

  // Called after every change of the bar: each visited file, and each Max or reset to 0.
  // It runs once per file, so a view that draws must keep it cheap.
  virtual void ShowProgress(const ProgressBar& bar, const PassStatus& status) = 0;

  // The confirmation dialog ("Confirm", OK and Cancel). True for OK.
  virtual bool Confirm(const std::string& text) = 0;

  // The plain message box: the application title as caption, one OK button.
  virtual void ShowMessage(const std::string& text) = 0;

  // A file took its new name; `planned` in a dry run, which renames nothing.
  virtual void ShowRename(const std::string& path, const std::string& new_path, bool planned) = 0;

  // A dry run passes over the file at `path`, whose name it takes, for `reason` (a file that
  // is not DICOM, in a run that takes only DICOM files). Views that list no dry run need not
  // show it.
  virtual void ShowNotTaken(const std::string& /*path*/, const std::string& /*reason*/) {}

  // The error box: an extension field the run refuses to work with, or a journal that cannot
  // be kept.
  virtual void ShowError(const std::string& text) = 0;

  // Something the run could not do, as it happens. A folder or a named path is reported once
  // per run even though both passes meet it.
  virtual void ShowFailure(const RunFailure& failure) = 0;

  // At the end of a run that left something undone (never after Cancel); `matched` is the
  // count the user confirmed, 0 when nothing matched.
  virtual void ShowReport(const RunReport& report, std::int64_t matched) = 0;

  // Whether the user asked the run to stop (a signal, on a terminal). The run finishes the
  // rename in hand and ends. Asked once per file, so it must be cheap.
  virtual bool StopRequested() { return false; }
};

}  // namespace extchanger
