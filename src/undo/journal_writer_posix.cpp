/*
 * Binds the general journal writer to a folder of the POSIX file system, through a store that the
 * base class then owns.
 */
#include "undo/journal_writer_posix.h"

#include <memory>
#include <utility>

#include "core/files_posix.h"
#include "undo/journal_store_posix.h"

namespace extchanger {

std::string DefaultJournalFolder() {
  return XdgFolder("XDG_STATE_HOME", ".local/state", "extchanger");
}

UndoJournalWriter::UndoJournalWriter(std::string folder)
    : JournalWriter(std::make_unique<PosixJournalStore>(std::move(folder)), "--undo") {}

}  // namespace extchanger
