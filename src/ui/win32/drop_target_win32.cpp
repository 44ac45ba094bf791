/*
 * Takes files dropped through OLE in two steps. The COM target reads the paths during the drop,
 * keeps them in `waiting_` and posts a message; the window's procedure passes that message to
 * HandleMessage, which starts the run. Register and Revoke bracket the time the window can be
 * dropped on.
 */
#include "ui/win32/drop_target_win32.h"

#include <ole2.h>
#include <shellapi.h>

#include <utility>

#include "ui/win32/drop_intake_win32.h"
#include "ui/win32/file_drop_target_win32.h"

namespace extchanger {
namespace {

// Posted to the window by a drop, to start the run once the drop has returned to the source.
constexpr UINT kDroppedMessage = WM_APP + 13;

}  // namespace

// The COM object the system calls while something is dragged over the window.
class OleDropTarget::Target final : public FileDropTarget {
 public:
  explicit Target(OleDropTarget& owner) : owner_(owner) {}

 private:
  // Paths still waiting refuse a further drop, which would otherwise overwrite them before their
  // run began.
  bool TakingDrops() const override { return owner_.waiting_.empty() && owner_.accepting_(); }

  HRESULT TakeDrop(IDataObject* data, bool* taken) override {
    PathList paths = OfferedPaths(data);
    *taken = !paths.empty();
    if (!*taken) return S_OK;
    owner_.waiting_ = std::move(paths);
    PostMessageW(owner_.window_, kDroppedMessage, 0, 0);
    return S_OK;
  }

  OleDropTarget& owner_;
};

OleDropTarget::OleDropTarget(std::function<bool()> accepting,
                             std::function<void(const PathList&)> on_drop)
    : accepting_(std::move(accepting)), on_drop_(std::move(on_drop)) {}

OleDropTarget::~OleDropTarget() {
  Revoke();
  if (ole_initialized_) OleUninitialize();
}

bool OleDropTarget::Register(HWND window) {
  // SUCCEEDED also accepts S_FALSE, given when the thread had OLE initialised already; that call
  // too must be matched by OleUninitialize.
  if (!ole_initialized_) ole_initialized_ = SUCCEEDED(OleInitialize(nullptr));
  if (!ole_initialized_ || target_ != nullptr) return false;
  target_ = new Target(*this);
  if (RegisterDragDrop(window, target_) != S_OK) {
    target_->Release();
    target_ = nullptr;
    return false;
  }
  window_ = window;
  return true;
}

void OleDropTarget::Revoke() {
  if (target_ == nullptr) return;
  RevokeDragDrop(window_);
  // The system's own reference went with RevokeDragDrop; this gives up the one held since `new`.
  target_->Release();
  target_ = nullptr;
  window_ = nullptr;
}

bool OleDropTarget::HandleMessage(UINT message) {
  if (message != kDroppedMessage) return false;
  // Emptied before the run starts, so `waiting_` does not hold the old paths while `on_drop_` is
  // working.
  const PathList paths = std::exchange(waiting_, PathList{});
  if (!paths.empty()) on_drop_(paths);
  return true;
}

}  // namespace extchanger
