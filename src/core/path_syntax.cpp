#include "core/path_syntax.h"

#include <algorithm>

namespace extchanger {

PathSyntax PosixPathSyntax() { return PathSyntax{'/', "/", {}, false}; }

PathSyntax WindowsPathSyntax(const std::array<bool, 256>& lead_bytes) {
  const bool double_byte =
      std::any_of(lead_bytes.begin(), lead_bytes.end(), [](bool lead) { return lead; });
  return PathSyntax{'\\', "\\:", lead_bytes, double_byte};
}

}  // namespace extchanger
