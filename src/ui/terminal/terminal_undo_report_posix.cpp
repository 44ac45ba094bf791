/*
 * Turns the undo's two callbacks into one line per file, written to streams that the caller owns
 * and closes.
 */
#include "ui/terminal/terminal_undo_report_posix.h"

#include <utility>

#include "core/text_catalog.h"
#include "ui/quoted_name.h"

namespace extchanger {

TerminalUndoReport::TerminalUndoReport(std::string title, bool dry_run, bool verbose,
                                       std::FILE* out, std::FILE* errors)
    : title_(std::move(title)), dry_run_(dry_run), verbose_(verbose), out_(out), errors_(errors) {}

void TerminalUndoReport::Restored(const std::string& new_path, const std::string& old_path) {
  // A dry run lists its files even when not verbose, and with both flags set the wording is still
  // "would restore".
  if (!dry_run_ && !verbose_) return;
  std::fprintf(out_, "%s %s -> %s\n", dry_run_ ? "would restore" : "restored",
               QuotedName(new_path).c_str(), QuotedName(old_path).c_str());
}

void TerminalUndoReport::NotRestored(const std::string& new_path, const std::string& old_path,
                                     const std::string& reason) {
  // Both paths are quoted so that a newline in a name cannot split the message; the reason goes in
  // as given.
  const std::string text = Formatted(Localized("cannot restore %s to %s: %s"),
                                     {QuotedName(new_path), QuotedName(old_path), reason});
  std::fprintf(errors_, "%s: %s\n", title_.c_str(), text.c_str());
}

}  // namespace extchanger
