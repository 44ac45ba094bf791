#include "ui/win32/drop_intake_win32.h"

#include <shellapi.h>

#include <string>

namespace extchanger {
namespace {

// Releases the drop handle on every way out, exceptions included.
class DropHandle {
 public:
  explicit DropHandle(HDROP drop) : drop_(drop) {}
  ~DropHandle() { DragFinish(drop_); }
  DropHandle(const DropHandle&) = delete;
  DropHandle& operator=(const DropHandle&) = delete;

  HDROP get() const { return drop_; }

 private:
  HDROP drop_;
};

}  // namespace

PathList TakeDroppedPaths(HDROP drop) {
  const DropHandle handle(drop);
  return DroppedPaths(handle.get());
}

PathList DroppedPaths(HDROP drop) {
  PathList paths;
  for (UINT index = 0;; ++index) {
    // Without a buffer the call gives the name's length, not counting its NUL; 0 past the last.
    const UINT length = DragQueryFileA(drop, index, nullptr, 0);
    if (length == 0) break;
    std::string name(length + 1, '\0');
    DragQueryFileA(drop, index, name.data(), length + 1);
    name.resize(name.find('\0'));
    paths.push_back(std::move(name));
  }
  return paths;
}

}  // namespace extchanger
