#pragma once

#include "core/run_view.h"
#include "undo/journal_store.h"
#include "undo/undo_file_system.h"

namespace extchanger {

// The undo of a window's context menu: takes back the most recent run in `store` after asking
// `view` as a run asks, naming the run, the bar moving with the records gone through, and ends
// with one box: how many files got their old names back, and what could not be restored. A stop
// that `view` asks for ends it after the file in hand; the box then says so, and that the next
// undo takes back the rest.
void UndoLastRunFromWindow(JournalStore& store, UndoFileSystem& files, RunView& view);

}  // namespace extchanger
