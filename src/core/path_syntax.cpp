/*
 * Splits paths by the byte sets of a PathSyntax value, which the two builders at the end fill for
 * each platform.
 */
#include "core/path_syntax.h"

namespace extchanger {
namespace {

std::array<bool, 256> ByteSet(std::string_view bytes) {
  std::array<bool, 256> set{};
  // Plain char may be signed: uncast, bytes above 0x7F could index negatively.
  for (char byte : bytes) set[static_cast<unsigned char>(byte)] = true;
  return set;
}

}  // namespace

std::string_view WithoutTrailingSeparators(std::string_view path, const PathSyntax& syntax) {
  while (path.size() > 1 && syntax.separators.find(path.back()) != std::string_view::npos)
    path.remove_suffix(1);
  return path;
}

std::size_t FolderPartLength(std::string_view path, const PathSyntax& syntax) {
  // Trimmed first, "d/e//" splits before "e" and gives 2, not 5.
  path = WithoutTrailingSeparators(path, syntax);
  const std::size_t last = path.find_last_of(syntax.name_starts_after);
  return last == std::string_view::npos ? 0 : last + 1;
}

PathSyntax PosixPathSyntax() { return PathSyntax{'/', ByteSet("/"), "/", "/"}; }

PathSyntax WindowsPathSyntax() { return PathSyntax{'\\', ByteSet("\\:"), "\\/", "\\/:"}; }

}  // namespace extchanger
