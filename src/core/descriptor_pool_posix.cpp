/*
 * Raises the process's soft limit on open files to its hard limit, and recognizes the errors for
 * exhausted descriptors.
 */
#include "core/descriptor_pool_posix.h"

#include <sys/resource.h>

namespace extchanger {

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace extchanger
