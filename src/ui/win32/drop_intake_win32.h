#pragma once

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

}  // namespace extchanger
