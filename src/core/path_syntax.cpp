/*
 * Builds the byte tables that the backward search for an extension consults, one set for each path
 * style.
 */
#include "core/path_syntax.h"

#include <algorithm>

namespace extchanger {
namespace {

std::array<bool, 256> ByteSet(std::string_view bytes) {
  std::array<bool, 256> set{};
  // Without the cast, a byte such as 0xE9 would be a negative index where char is signed.
  for (char byte : bytes) set[static_cast<unsigned char>(byte)] = true;
  return set;
}

}  // namespace

PathSyntax PosixPathSyntax() { return PathSyntax{'/', ByteSet("/"), {}, false, "/"}; }

PathSyntax WindowsPathSyntax(const std::array<bool, 256>& lead_bytes) {
  const bool double_byte =
      std::any_of(lead_bytes.begin(), lead_bytes.end(), [](bool lead) { return lead; });
  return PathSyntax{'\\', ByteSet("\\:"), lead_bytes, double_byte, "\\/"};
}

}  // namespace extchanger
