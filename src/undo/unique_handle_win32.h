/*
 * Gives a Win32 handle a single owner that can be moved but not copied, the source of a move being
 * left empty.
 */
#pragma once

#include <windows.h>

namespace extchanger {

// A handle that closes itself, exactly once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this test, a self-move would close the handle and lose it.
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return handle_; }
  // Both values mean empty, since CreateFileW fails with INVALID_HANDLE_VALUE but calls such as
  // CreateEventW fail with null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    // Emptied so that a later reset or the destructor does not close it again.
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace extchanger
