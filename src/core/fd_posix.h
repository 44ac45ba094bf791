#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace extchanger {

// An open file descriptor that closes itself, exactly once. It moves but is never copied, so
// every path out of a function that holds one closes it, and no path closes it twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; -1 (what a failed open returns) holds nothing.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  // The descriptor, or -1 when none is held. It stays owned by this object.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller now owns it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the held descriptor, if any, and takes `fd` over.
  void reset(int fd = -1) {
    if (fd_ >= 0) close();
    fd_ = fd;
  }

  // Closes the held descriptor now. False when none was held or close reports an error, which
  // for a file just written may be the first word of a failed write. Holds nothing afterwards:
  // Linux releases the descriptor even when close fails (with EINTR too), and retrying could
  // close a descriptor another part of the program has just been given.
  bool close() { return ::close(release()) == 0; }

 private:
  int fd_ = -1;
};

// Makes a system call again for as long as it fails with EINTR, as after a signal's handler
// has run. Returns the last call's result; errno is that call's when it failed.
template <typename Call>
auto RetryOnEintr(Call call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Appends everything `fd` reads until its end to `content`. False on a read error.
bool ReadAll(int fd, std::string* content);

// Writes all of `content` to `fd`, across short writes. False on a write error.
bool WriteAll(int fd, std::string_view content);

}  // namespace extchanger
