#pragma once

#include <cstdio>
#include <string>

#include "undo/undo.h"

namespace extchanger {

// An undo's words on the terminal: each file that could not go back on `errors`, as
// "TITLE: cannot restore 'NEW' to 'OLD': REASON"; each file restored on `out` when the undo is
// a dry run ("would restore 'NEW' -> 'OLD'") or verbose ("restored …").
class TerminalUndoReport : public UndoReport {
 public:
  TerminalUndoReport(std::string title, bool dry_run, bool verbose, std::FILE* out,
                     std::FILE* errors);

  void Restored(const std::string& new_path, const std::string& old_path) override;
  void NotRestored(const std::string& new_path, const std::string& old_path,
                   const std::string& reason) override;

 private:
  std::string title_;
  bool dry_run_;
  bool verbose_;
  std::FILE* out_;
  std::FILE* errors_;
};

}  // namespace extchanger
