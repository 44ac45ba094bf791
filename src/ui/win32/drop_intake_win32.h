#pragma once

#include <windows.h>

#include "core/conversion_run.h"

namespace extchanger {

// The paths of a drop in UTF-8, in the order the system reports them, read through
// DragQueryFileW until it reports no further name. Each name's length is asked first, so no name
// is cut short whatever its length. The drop handle is released with DragFinish before this
// returns, also when reading fails.
PathList TakeDroppedPaths(HDROP drop);

// The same reading of a drop's paths, leaving the handle to its owner (an OLE drop's data).
PathList DroppedPaths(HDROP drop);

}  // namespace extchanger
