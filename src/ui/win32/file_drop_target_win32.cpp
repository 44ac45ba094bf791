/*
 * Answers OLE's calls during a drag and hands an accepted drop to the subclass. DragEnter inspects
 * the data and keeps the result in files_, because DragOver receives no data object. Effect weighs
 * that flag against the source's allowed effects and TakingDrops on every call, so the answer can
 * change mid-drag.
 */
#include "ui/win32/file_drop_target_win32.h"

#include "ui/win32/drop_intake_win32.h"

namespace extchanger {

HRESULT STDMETHODCALLTYPE FileDropTarget::QueryInterface(REFIID id, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
    *object = static_cast<IDropTarget*>(this);
  } else {
    *object = OtherInterface(id);
    if (*object == nullptr) return E_NOINTERFACE;
  }
  // Counts the reference for OtherInterface's pointers too, so an override must not add its own.
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE FileDropTarget::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE FileDropTarget::Release() {
  const ULONG left = --references_;
  // The count starts at 1 for the creator, so the object must come from new; `left` outlives it.
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragEnter(IDataObject* data, DWORD /*keys*/,
                                                    POINTL /*point*/, DWORD* effect) {
  files_ = OffersFiles(data);
  *effect = Effect(*effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragOver(DWORD /*keys*/, POINTL /*point*/,
                                                   DWORD* effect) {
  *effect = Effect(*effect);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::DragLeave() {
  files_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FileDropTarget::Drop(IDataObject* data, DWORD /*keys*/, POINTL /*point*/,
                                               DWORD* effect) {
  // *effect arrives as the allowed set: copy|move (3) can become copy (1), move alone (2) becomes
  // none.
  files_ = OffersFiles(data);
  *effect = Effect(*effect);
  files_ = false;
  if (*effect == DROPEFFECT_NONE) return S_OK;
  bool taken = false;
  const HRESULT result = TakeDrop(data, &taken);
  if (!taken) *effect = DROPEFFECT_NONE;
  return result;
}

// Copy where the source allows it and files are offered while drops are taken; else nothing.
DWORD FileDropTarget::Effect(DWORD allowed) const {
  return files_ && (allowed & DROPEFFECT_COPY) != 0 && TakingDrops() ? DROPEFFECT_COPY
                                                                     : DROPEFFECT_NONE;
}

}  // namespace extchanger
