#include "app/terminal_texts_posix.h"

#include <cstdio>

namespace extchanger {
namespace {

std::string UndoCommand(std::string_view title) { return "'" + std::string(title) + " --undo'"; }

}  // namespace

std::string InterruptedEarlierRunText(std::string_view title) {
  return "a run was interrupted before it finished; " + UndoCommand(title) +
         " takes back what it renamed";
}

std::string RunInterruptedText(std::string_view title, std::uint64_t renamed,
                               std::optional<std::int64_t> matched) {
  if (renamed == 0) return "interrupted; nothing was renamed";
  const std::string of_all = matched ? " of " + std::to_string(*matched) : "";
  return "interrupted after " + std::to_string(renamed) + of_all + " renames; " +
         UndoCommand(title) + " takes them back";
}

std::string UndoInterruptedText(std::string_view title, std::uint64_t restored) {
  return "interrupted after restoring " + std::to_string(restored) + " files; " +
         UndoCommand(title) + " goes on";
}

std::string LeftForLaterText(std::string_view title, std::uint64_t files) {
  return std::to_string(files) + " files could not go back now; " + UndoCommand(title) +
         " tries them again";
}

std::string SettingsErrorOutcomeText(bool pair_given) {
  return pair_given ? "the run goes on with -i and -o, which need no stored pair"
                    : "nothing was converted: the stored pair cannot be read (give both -i and "
                      "-o to convert without it)";
}

std::string NoDisplayForWindowText(std::string_view program) {
  return "the window needs a graphical display, and there is none (neither DISPLAY nor "
         "WAYLAND_DISPLAY is set).\nTo convert without the window, name the files and folders "
         "on the command line: " +
         std::string(program) + " PATH...";
}

std::string CannotShowWindowsText(std::string_view reason) {
  return "cannot show windows: " + std::string(reason);
}

std::string OutOfMemoryText(std::string_view title) {
  return "out of memory; the run stopped, and " + UndoCommand(title) +
         " takes back what it renamed";
}

void SayOnTerminal(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace extchanger
