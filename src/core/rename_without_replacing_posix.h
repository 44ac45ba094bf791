#pragma once

#include "core/file_system.h"

namespace extchanger {

// Renames `from` to `to`, both in the folder `dir` (a descriptor, or AT_FDCWD with paths in one
// folder), never replacing another file. renameat2(RENAME_NOREPLACE) where the file system has
// it; elsewhere a hard link under the new name and the old name removed; where there are no
// links either, the new name claimed by an exclusively created empty file and the file renamed
// over it. A new name that the file system takes for the old one (a case-insensitive volume)
// is reached through a temporary name. `steps` (may be null) hears of each rename that takes
// more than one call before its first. False with errno set when the file keeps its name.
bool RenameWithoutReplacing(int dir, const char* from, const char* to, RenameSteps* steps);

}  // namespace extchanger
