#include "core/path_syntax.h"

namespace extchanger {

PathSyntax PosixPathSyntax() { return PathSyntax{'/', "/", {}}; }

PathSyntax WindowsPathSyntax(const std::array<bool, 256>& lead_bytes) {
  return PathSyntax{'\\', "\\:", lead_bytes};
}

}  // namespace extchanger
