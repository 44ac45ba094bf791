#include "ui/undo_texts.h"

#include <array>

#include "core/run_texts.h"

namespace extchanger {
namespace {

// The words are English whatever the system's language, so the months are too.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

std::string TwoDigits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

// "2 January 2027 at 11:02:15": seconds too, since runs minutes apart are common.
std::string StartText(const std::tm& started) {
  return std::to_string(started.tm_mday) + " " +
         kMonths[static_cast<std::size_t>(started.tm_mon) % kMonths.size()] + " " +
         std::to_string(started.tm_year + 1900) + " at " + TwoDigits(started.tm_hour) + ":" +
         TwoDigits(started.tm_min) + ":" + TwoDigits(started.tm_sec);
}

// "in /home/u/scans", "in /home/u/ and 2 other folders": a folder without the separator that
// ends it, unless it is a root.
std::string WhereText(const RunToUndo& run) {
  std::string folder = run.folder;
  if (folder.size() > 1 && folder[folder.size() - 2] != ':') folder.pop_back();
  std::string text = " in " + folder;
  if (run.other_folders > 0) {
    text += " and " + Counted(run.other_folders, "other folder", "other folders");
  }
  return text;
}

}  // namespace

std::string UndoMenuItemText(std::optional<std::uint64_t> file_count) {
  std::string text = "Undo last conversion";
  if (file_count) text += " (" + Counted(*file_count, "file", "files") + ")";
  return text;
}

std::string WindowUndoQuestionAt(const RunToUndo& run, const std::tm* started) {
  std::string text = "Do you REALLY want to take back the conversion of " +
                     Counted(run.file_count, "file", "files") + " from " +
                     (run.input_ext.empty() ? "no extension" : run.input_ext) + " to " +
                     (run.output_ext.empty() ? "no extension" : run.output_ext);
  if (!run.folder.empty()) text += WhereText(run);
  if (started != nullptr) text += ", made on " + StartText(*started);
  return text + "?";
}

std::string WindowUndoQuestion(const RunToUndo& run) {
  if (!run.start_ns) return WindowUndoQuestionAt(run, nullptr);
  const std::time_t seconds = static_cast<std::time_t>(*run.start_ns / 1'000'000'000);
  // The window's thread is the only one that asks.
  const std::tm* started = std::localtime(&seconds);
  return WindowUndoQuestionAt(run, started);
}

std::string UndoDoneText(std::uint64_t restored) {
  if (restored == 0) return "No file got its old name back.";
  return Counted(restored, "file", "files") + (restored == 1 ? " got its" : " got their") +
         (restored == 1 ? " old name back." : " old names back.");
}

std::string UndoTakenNameLine(std::string_view new_path, std::string_view old_name) {
  return std::string(new_path) + ": its old name " + std::string(old_name) +
         " is taken by another file or folder";
}

std::string UndoReportBoxText(std::uint64_t not_restored, std::uint64_t file_count,
                              const std::vector<std::string>& listed) {
  std::string text = Counted(not_restored, "file", "files") + " of the " +
                     std::to_string(file_count) + " renamed " +
                     (not_restored == 1 ? "was" : "were") + " not restored.";
  for (const std::string& line : listed) text += "\n" + line;
  if (not_restored > listed.size())
    text += "\nand " + std::to_string(not_restored - listed.size()) + " more";
  return text;
}

std::string ClosedWindowUndoHint(std::string_view menu_entry) {
  return "To take back the files renamed, open " + std::string(menu_entry) +
         ", right-click the Drag&Drop Extension changer window and choose Undo last conversion.";
}

std::string DialogsUndoHint(std::string_view title) {
  return "To take back the files renamed, run '" + std::string(title) + " --undo', or open " +
         kApplicationsMenuEntry +
         ", right-click the Drag&Drop Extension changer window and choose Undo last conversion.";
}

std::string StoppedRunText(std::uint64_t renamed, std::int64_t matched) {
  if (renamed == 0) return "Stopped before any file was renamed.";
  return "Stopped: " + std::to_string(renamed) + " of the " + std::to_string(matched) + " files " +
         (renamed == 1 ? "was" : "were") + " renamed; the others keep their names.";
}

}  // namespace extchanger
