#pragma once

#include <string>

#include "core/rename_preview.h"

namespace extchanger {

// The renames a confirmation lists, one a line sorted by path (folder by folder, letter case
// aside): 'photos/a.img' -> 'photos/a.dcm', a file whose
// new name another file holds marked "kept: name taken", then "and N more" for those not listed.
// Names are quoted as on a terminal, so that none can break a line or fake another.
std::string RenamePreviewText(const RenamePreview& preview);

}  // namespace extchanger
