#include "ui/window_undo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path_syntax.h"
#include "ui/undo_texts.h"
#include "undo/undo.h"

namespace extchanger {
namespace {

// An undo's words in a window: the bar moves with the records gone through, and the files that
// keep their new names are gathered for one box at the end.
class WindowUndoReport : public UndoReport {
 public:
  // `taken_text` is the file system's words for a name that is taken.
  WindowUndoReport(RunView& view, std::string taken_text)
      : view_(view), taken_text_(std::move(taken_text)) {}

  void Restored(const std::string&, const std::string&) override {}
  void NotRestored(const std::string& new_path, const std::string& old_path,
                   const std::string& reason) override {
    if (listed_.size() >= kUndoFailuresListed) return;
    // The system's words for a taken name do not say which name: next to the file's new path
    // they read as if that one were taken, while it is the old one.
    if (reason == taken_text_) {
      listed_.push_back(UndoTakenNameLine(
          new_path, std::string_view(old_path).substr(FolderPartLength(old_path, syntax_))));
    } else {
      listed_.push_back(new_path + ": " + reason);
    }
  }
  void Progress(std::uint64_t done, std::uint64_t total) override {
    bar_ = ProgressBar{static_cast<std::int64_t>(total > 0 ? total : 1),
                       static_cast<std::int64_t>(done)};
    status_.files_visited = done;
    view_.ShowProgress(bar_, status_);
  }
  // The bar back to 0, as after a run. The same count of files tells a view that draws now and
  // then that this is a reset, to be drawn at once.
  void End() {
    bar_.position = 0;
    view_.ShowProgress(bar_, status_);
  }

  const std::vector<std::string>& listed() const { return listed_; }

 private:
  RunView& view_;
  std::string taken_text_;
  const PathSyntax& syntax_ = NativePathSyntax();
  ProgressBar bar_;
  PassStatus status_{false, 0, 0, 0};
  std::vector<std::string> listed_;
};

}  // namespace

void UndoLastRunFromWindow(JournalStore& store, UndoFileSystem& files, RunView& view) {
  WindowUndoReport report(view, files.TakenText());
  const UndoResult result =
      UndoLastRun(store, files, /*dry_run=*/false, view, report, WindowUndoQuestion);
  report.End();
  if (!result.error.empty()) view.ShowError(result.error);
  if (result.outcome != UndoOutcome::kDone) return;
  // A stopped undo's journal keeps the files it did not reach, for the next undo.
  std::string text =
      result.stopped ? StoppedUndoText(result.restored) : UndoDoneText(result.restored);
  if (result.not_restored > 0)
    text += "\n" + UndoReportBoxText(result.not_restored, result.file_count, report.listed());
  view.ShowMessage(text);
}

}  // namespace extchanger
