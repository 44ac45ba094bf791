#pragma once

#include <ole2.h>
#include <windows.h>

#include "core/conversion_run.h"

namespace extchanger {

// The paths of a drop in UTF-8, in the order its block lists them, as DragQueryFileW gives them
// (a name in the ANSI code page widened), whatever their length, and never read past the block's
// end (ReadDropFiles). The drop handle is released with DragFinish before this returns, also when
// reading fails.
PathList TakeDroppedPaths(HDROP drop);

// The same reading of a drop's paths, leaving the handle to its owner (an OLE drop's data).
PathList DroppedPaths(HDROP drop);

// Whether `data` (an OLE drop's) offers a list of files: CF_HDROP in global memory.
bool OffersFiles(IDataObject* data);

// The paths of the file list `data` offers, read as DroppedPaths reads them; empty when it
// offers none or fails to hand it over.
PathList OfferedPaths(IDataObject* data);

}  // namespace extchanger
