#pragma once

#include <ole2.h>
#include <windows.h>

namespace extchanger {

// The part of an OLE drop target that both the window and Explorer's entries share: COM's
// reference count, and files offered (CF_HDROP) shown as a copy, never a move, since the source
// must delete nothing. What a drop then does with the files is the subclass's.
class FileDropTarget : public IDropTarget {
 public:
  FileDropTarget() = default;
  virtual ~FileDropTarget() = default;
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point,
                                      DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  // Hands the files to TakeDrop when they are taken; `effect` ends as DROPEFFECT_NONE when
  // nothing was.
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point,
                                 DWORD* effect) override;

 protected:
  // Whether files are taken now.
  virtual bool TakingDrops() const = 0;
  // Takes the files `data` offers. False when it offers none after all; the result COM's.
  virtual HRESULT TakeDrop(IDataObject* data, bool* taken) = 0;
  // The interfaces beyond IDropTarget that the subclass answers for; null for none.
  virtual void* OtherInterface(REFIID /*id*/) { return nullptr; }

 private:
  DWORD Effect(DWORD allowed) const;

  ULONG references_ = 1;
  bool files_ = false;
};

}  // namespace extchanger
