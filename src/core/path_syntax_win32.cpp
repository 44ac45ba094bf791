/*
 * Hands every caller the same Windows syntax, built on first call.
 */
#include "core/path_syntax.h"

namespace extchanger {

const PathSyntax& NativePathSyntax() {
  static const PathSyntax syntax = WindowsPathSyntax();
  return syntax;
}

}  // namespace extchanger
