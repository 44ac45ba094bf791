#include "app/terminal_texts_posix.h"

#include <algorithm>
#include <cstdio>

#include "core/run_texts.h"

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

std::string RunSummaryText(std::string_view title, std::uint64_t renamed, std::uint64_t not_renamed,
                           std::uint64_t other_failures, std::vector<ReasonCount> reasons) {
  // Enough to tell a dropped connection from a few taken names; the lines above say the rest.
  constexpr std::size_t kReasonsSaid = 3;
  std::string text =
      renamed == 0 ? "renamed no file" : "renamed " + Counted(renamed, "file", "files");
  text += ", " + std::to_string(not_renamed) + " not";
  if (other_failures > 0) {
    text += ", " + Counted(other_failures, "other failure", "other failures");
  }
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const ReasonCount& a, const ReasonCount& b) { return a.count > b.count; });
  std::uint64_t unsaid = 0;
  for (std::size_t i = kReasonsSaid; i < reasons.size(); ++i) unsaid += reasons[i].count;
  if (reasons.size() > kReasonsSaid) reasons.resize(kReasonsSaid);
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    text +=
        (i == 0 ? "; " : ", ") + reasons[i].reason + " (" + std::to_string(reasons[i].count) + ")";
  }
  if (unsaid > 0) text += ", other reasons (" + std::to_string(unsaid) + ")";
  if (renamed > 0) text += "; " + UndoCommand(title) + " takes the renames back";
  return text;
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
