#include "ui/win32/drop_intake_win32.h"

#include <shellapi.h>

#include <string>

#include "core/wide_text_win32.h"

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
  std::wstring name;
  for (UINT index = 0;; ++index) {
    // Without a buffer the call gives the name's length, not counting its NUL; 0 past the last.
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) break;
    name.assign(length + 1, L'\0');
    DragQueryFileW(drop, index, name.data(), length + 1);
    name.resize(name.find(L'\0'));
    paths.push_back(Utf8FromWide(name));
  }
  return paths;
}

}  // namespace extchanger
