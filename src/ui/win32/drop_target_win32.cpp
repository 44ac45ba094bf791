#include "ui/win32/drop_target_win32.h"

#include <ole2.h>
#include <shellapi.h>

#include <utility>

#include "ui/win32/drop_intake_win32.h"

namespace extchanger {
namespace {

// Posted to the window by a drop, to start the run once the drop has returned to the source.
constexpr UINT kDroppedMessage = WM_APP + 13;

}  // namespace

// The COM object the system calls while something is dragged over the window.
class OleDropTarget::Target final : public IDropTarget {
 public:
  explicit Target(OleDropTarget& owner) : owner_(owner) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                      DWORD* effect) override {
    files_ = OffersFiles(data);
    *effect = Effect(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD /*keys*/, POINTL /*point*/, DWORD* effect) override {
    *effect = Effect(*effect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                 DWORD* effect) override {
    files_ = OffersFiles(data);
    *effect = Effect(*effect);
    files_ = false;
    if (*effect == DROPEFFECT_NONE) return S_OK;
    PathList paths = OfferedPaths(data);
    if (paths.empty()) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    owner_.waiting_ = std::move(paths);
    PostMessageA(owner_.window_, kDroppedMessage, 0, 0);
    return S_OK;
  }

 private:
  // Copy where the source allows it and files are dragged while drops are taken; else nothing.
  DWORD Effect(DWORD allowed) const {
    return files_ && (allowed & DROPEFFECT_COPY) != 0 && owner_.waiting_.empty() &&
                   owner_.accepting_()
               ? DROPEFFECT_COPY
               : DROPEFFECT_NONE;
  }

  OleDropTarget& owner_;
  ULONG references_ = 1;
  bool files_ = false;
};

OleDropTarget::OleDropTarget(std::function<bool()> accepting,
                             std::function<void(const PathList&)> on_drop)
    : accepting_(std::move(accepting)), on_drop_(std::move(on_drop)) {}

OleDropTarget::~OleDropTarget() {
  Revoke();
  if (ole_initialized_) OleUninitialize();
}

bool OleDropTarget::Register(HWND window) {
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
  target_->Release();
  target_ = nullptr;
  window_ = nullptr;
}

bool OleDropTarget::HandleMessage(UINT message) {
  if (message != kDroppedMessage) return false;
  const PathList paths = std::exchange(waiting_, PathList{});
  if (!paths.empty()) on_drop_(paths);
  return true;
}

}  // namespace extchanger
