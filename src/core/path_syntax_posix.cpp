/*
 * Hands every caller one POSIX syntax, built on the first call.
 */
#include "core/path_syntax.h"

namespace extchanger {

const PathSyntax& NativePathSyntax() {
  static const PathSyntax syntax = PosixPathSyntax();
  return syntax;
}

}  // namespace extchanger
