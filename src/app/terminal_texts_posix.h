#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_catalog.h"

// The words the Linux program says on the terminal of its own, beside those of a run and of an
// undo (their views'), the help and the usage errors (the command line's). Each is said as
// "TITLE: TEXT" on standard error; `title` is the program's.
namespace extchanger {

// A run ended part way by a kill before this start, whose journal holds what it renamed.
std::string InterruptedEarlierRunText(std::string_view title);

// A run stopped by a signal after `renamed` renames, of the `matched` it counted (a walk that
// renames as it goes stops before it knows how many files match: `matched` is then not said).
std::string RunInterruptedText(std::string_view title, std::uint64_t renamed,
                               std::optional<std::int64_t> matched);

// How often one reason was given for what a run could not do.
struct ReasonCount {
  std::string reason;
  std::uint64_t count = 0;
};

// The last line of a run that could not do everything: `renamed` files renamed, `not_renamed`
// that kept their names, `other_failures` folders and named paths that could not be read, the
// commonest of `reasons` with their counts, and, when something was renamed, how to take that
// back.
std::string RunSummaryText(std::string_view title, std::uint64_t renamed, std::uint64_t not_renamed,
                           std::uint64_t other_failures, std::vector<ReasonCount> reasons);

// An undo stopped by a signal after `restored` files went back.
std::string UndoInterruptedText(std::string_view title, std::uint64_t restored);

// An undo that left `files` for the next one, because their restore was refused for now.
std::string LeftForLaterText(std::string_view title, std::uint64_t files);

inline constexpr const char* kNothingToUndoText = ToLocalize("nothing to undo");

// What a command line with a settings error does: goes on when -i and -o were both given.
std::string SettingsErrorOutcomeText(bool pair_given);

// The window was wanted (no paths), and there is no display; `program` as it was started.
std::string NoDisplayForWindowText(std::string_view program);

inline constexpr const char* kNoDisplayForQuestionsText = ToLocalize(
    "--ask=window needs a graphical display, and there is none (neither DISPLAY nor "
    "WAYLAND_DISPLAY is set)");

// The window module could not be loaded.
std::string CannotShowWindowsText(std::string_view reason);

std::string OutOfMemoryText(std::string_view title);

// Says `text` on standard error as the program's: "TITLE: TEXT".
void SayOnTerminal(std::string_view title, std::string_view text);

}  // namespace extchanger
