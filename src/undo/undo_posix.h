#pragma once

#include <memory>
#include <string>

#include "undo/journal_files_posix.h"
#include "undo/undo.h"
#include "undo/undo_file_system.h"

namespace extchanger {

// Folders opened once (O_PATH) for all their records; names looked at without following a
// link; names put back with the rename that never replaces, on any file system.
class PosixUndoFileSystem : public UndoFileSystem {
 public:
  std::unique_ptr<UndoFolder> OpenFolder(const std::string& path, std::string* error) override;
  std::string TakenText() const override;
  std::string MissingText() const override;
};

// UndoLastRun and SettleInterruptedRename for the journals in `folder`, on the POSIX file
// system.
UndoResult UndoLastRun(const std::string& folder, bool dry_run, RunView& view, UndoReport& report);
void SettleInterruptedRename(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
