/*
 * Builds the program's own terminal sentences from counts, reasons and names. Most functions look
 * up a localized pattern, by count where the wording depends on a number, and let Formatted put
 * the values in place of each %s. Texts that point to the undo share one helper for the quoted
 * command. The builders only return strings and keep no state; SayOnTerminal is the one that
 * writes.
 */
#include "app/terminal_texts_posix.h"

#include <algorithm>
#include <cstdio>

#include "core/run_texts.h"
#include "core/text_catalog.h"

namespace extchanger {
namespace {

// The quotes enclose the whole command, so the title extchanger gives 'extchanger --undo' as a
// single value for a pattern's %s.
std::string UndoCommand(std::string_view title) { return "'" + std::string(title) + " --undo'"; }

}  // namespace

std::string InterruptedEarlierRunText(std::string_view title) {
  return Formatted(
      Localized("a run was interrupted before it finished; %s takes back what it renamed"),
      {UndoCommand(title)});
}

// The plural form goes by `matched`, held at 0 or more because a cast of -1 to unsigned would give
// a huge count. Only the choice of form uses the clamped value; the text prints `matched` as it
// came.
std::string RunInterruptedText(std::string_view title, std::uint64_t renamed,
                               std::optional<std::int64_t> matched) {
  // Tested before `matched`, so 0 of 10 also ends here, and no undo is offered where there is
  // nothing to take back.
  if (renamed == 0) return Localized("interrupted; nothing was renamed");
  if (!matched) {
    // English says "renames" even after one; the other languages count.
    return Formatted(LocalizedCount("interrupted after %s renames; %s takes them back",
                                    "interrupted after %s renames; %s takes them back", renamed),
                     {std::to_string(renamed), UndoCommand(title)});
  }
  // TRANSLATORS: the form goes with the second number, the count of all renames.
  return Formatted(LocalizedCount("interrupted after %s of %s renames; %s takes them back",
                                  "interrupted after %s of %s renames; %s takes them back",
                                  static_cast<std::uint64_t>(std::max<std::int64_t>(*matched, 0))),
                   {std::to_string(renamed), std::to_string(*matched), UndoCommand(title)});
}

// Appends clause after clause, leaving out those with nothing to say; the count of files not
// renamed is said even when it is 0. `reasons` is taken by value because it is sorted and
// shortened here.
std::string RunSummaryText(std::string_view title, std::uint64_t renamed, std::uint64_t not_renamed,
                           std::uint64_t other_failures, std::vector<ReasonCount> reasons) {
  // Enough to tell a dropped connection from a few taken names; the lines above say the rest.
  constexpr std::size_t kReasonsSaid = 3;
  std::string text = renamed == 0
                         ? std::string(Localized("renamed no file"))
                         : Formatted(LocalizedCount("renamed %s file", "renamed %s files", renamed),
                                     {std::to_string(renamed)});
  text += Formatted(Localized(", %s not"), {std::to_string(not_renamed)});
  if (other_failures > 0) {
    text += Formatted(LocalizedCount(", %s other failure", ", %s other failures", other_failures),
                      {std::to_string(other_failures)});
  }
  // Stable, so reasons with equal counts stay in the order the caller gave them, and the same
  // input always names the same three.
  std::stable_sort(reasons.begin(), reasons.end(),
                   [](const ReasonCount& a, const ReasonCount& b) { return a.count > b.count; });
  std::uint64_t unsaid = 0;
  // Must run after the sort and before the resize drops these entries. Counts of 140, 9, 2, 1 and
  // 1 leave 1 + 1 = 2 unsaid.
  for (std::size_t i = kReasonsSaid; i < reasons.size(); ++i) unsaid += reasons[i].count;
  // Without the condition, resize would pad a shorter list with empty reasons counted 0.
  if (reasons.size() > kReasonsSaid) reasons.resize(kReasonsSaid);
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    text +=
        (i == 0 ? "; " : ", ") + reasons[i].reason + " (" + std::to_string(reasons[i].count) + ")";
  }
  // The number is how often the remaining reasons occurred, not how many different ones there
  // were.
  if (unsaid > 0) text += Formatted(Localized(", other reasons (%s)"), {std::to_string(unsaid)});
  if (renamed > 0)
    text += Formatted(Localized("; %s takes the renames back"), {UndoCommand(title)});
  return text;
}

// Both English forms are alike, but the count is still passed so that a translation can vary with
// it.
std::string UndoInterruptedText(std::string_view title, std::uint64_t restored) {
  return Formatted(LocalizedCount("interrupted after restoring %s files; %s goes on",
                                  "interrupted after restoring %s files; %s goes on", restored),
                   {std::to_string(restored), UndoCommand(title)});
}

std::string LeftForLaterText(std::string_view title, std::uint64_t files) {
  return Formatted(LocalizedCount("%s files could not go back now; %s tries them again",
                                  "%s files could not go back now; %s tries them again", files),
                   {std::to_string(files), UndoCommand(title)});
}

std::string SettingsErrorOutcomeText(bool pair_given) {
  return pair_given ? Localized("the run goes on with -i and -o, which need no stored pair")
                    : Localized(
                          "nothing was converted: the stored pair cannot be read (give both "
                          "-i and -o to convert without it)");
}

std::string NoDisplayForWindowText(std::string_view program) {
  return Formatted(Localized("the window needs a graphical display, and there is none (neither "
                             "DISPLAY nor WAYLAND_DISPLAY is set).\nTo convert without the window, "
                             "name the files and folders on the command line: %s PATH..."),
                   {program});
}

std::string CannotShowWindowsText(std::string_view reason) {
  return Formatted(Localized("cannot show windows: %s"), {reason});
}

std::string OutOfMemoryText(std::string_view title) {
  return Formatted(Localized("out of memory; the run stopped, and %s takes back what it renamed"),
                   {UndoCommand(title)});
}

// A string_view need not end in NUL, so each length goes along as the precision, which printf
// takes as an int. The text is an argument and not the format, so a % in a path or reason is
// printed as it is.
void SayOnTerminal(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace extchanger
