#include "core/path_syntax.h"

namespace extchanger {
namespace {

std::array<bool, 256> ByteSet(std::string_view bytes) {
  std::array<bool, 256> set{};
  for (char byte : bytes) set[static_cast<unsigned char>(byte)] = true;
  return set;
}

}  // namespace

PathSyntax PosixPathSyntax() { return PathSyntax{'/', ByteSet("/"), "/"}; }

PathSyntax WindowsPathSyntax() { return PathSyntax{'\\', ByteSet("\\:"), "\\/"}; }

}  // namespace extchanger
