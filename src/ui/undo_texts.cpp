#include "ui/undo_texts.h"

#include "core/run_texts.h"

namespace extchanger {

std::string UndoMenuItemText(std::optional<std::uint64_t> file_count) {
  std::string text = "Undo last conversion";
  if (file_count) text += " (" + Counted(*file_count, "file", "files") + ")";
  return text;
}

std::string WindowUndoQuestion(std::uint64_t file_count, std::string_view /*input_ext*/) {
  return "Do you REALLY want to take back the conversion of " +
         Counted(file_count, "file", "files") + "?";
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

std::string CommandLineUndoHint(std::string_view title) {
  return "To take back the files renamed, start " + std::string(title) +
         " without files, right-click its window and choose Undo last conversion.";
}

std::string DialogsUndoHint(std::string_view title) {
  const std::string name(title);
  return "To take back the files renamed, run '" + name + " --undo', or right-click the " + name +
         " window and choose Undo last conversion.";
}

}  // namespace extchanger
