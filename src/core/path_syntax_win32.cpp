#include "core/path_syntax.h"

namespace extchanger {

// The run's strings are UTF-8 whatever the system's code page (the file system converts at each
// call), and no byte of a UTF-8 character stands for "\", ":" or ".", so no byte leads a pair.
const PathSyntax& NativePathSyntax() {
  static const PathSyntax syntax = WindowsPathSyntax({});
  return syntax;
}

}  // namespace extchanger
