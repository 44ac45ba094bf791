#pragma once

#include <string>

#include "undo/journal_writer.h"

namespace extchanger {

// ${XDG_STATE_HOME:-$HOME/.local/state}/extchanger; empty when neither variable is set.
std::string DefaultJournalFolder();

// The journal of each run in `folder` of the POSIX file system; an interrupted one is taken
// back with --undo.
class UndoJournalWriter : public JournalWriter {
 public:
  explicit UndoJournalWriter(std::string folder);
};

}  // namespace extchanger
