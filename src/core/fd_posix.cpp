#include "core/fd_posix.h"

namespace extchanger {

bool ReadAll(int fd, std::string* content) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = RetryOnEintr([&] { return ::read(fd, buffer, sizeof buffer); });
    if (got < 0) return false;
    if (got == 0) return true;
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = RetryOnEintr([&] { return ::write(fd, content.data(), content.size()); });
    if (put <= 0) {
      // A write that takes nothing would loop forever; the disk has no room for it.
      if (put == 0) errno = ENOSPC;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace extchanger
