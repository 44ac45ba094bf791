#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/path_syntax.h"

namespace extchanger {

// What the counting pass found at a path the caller named, for the apply pass to find again:
// the apply pass renames only what was counted, and says what changed since.
struct CountedPath {
  PathKind kind = PathKind::kMissing;
  // The file, or the folder as it was opened.
  FileIdentity identity;
  std::int64_t matches = 0;
  // Another path named in the run shares its tree, so the apply pass may meet fewer matches in
  // it than were counted.
  bool overlaps = false;
};

// Marks, in `counted` (one per path of `paths`, in order), the named paths whose trees another
// named path shares: the same folder named twice, a folder and a file or folder inside it.
// The apply pass meets fewer matches below a named folder than the count did when files were
// moved away in between, and also when such another path renamed some of them first. They are
// told by the paths as given, or, for one folder named under two spellings, by its identity.
void MarkOverlappingPaths(const std::vector<std::string>& paths, const PathSyntax& syntax,
                          std::vector<CountedPath>* counted);

}  // namespace extchanger
