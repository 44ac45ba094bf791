/*
 * Builds an OLE data object that offers a list of paths as CF_HDROP, for tests of code that
 * receives dropped or passed files. The constructor flattens the paths into one block of names,
 * and each GetData call copies that block behind a fresh DROPFILES header in global memory.
 * GetData and QueryGetData share one format check, so they agree on what is offered, and
 * EnumFormatEtc lists that same format. The object lives by its reference count and deletes itself
 * on the last Release.
 */
#include "testing/file_list_data_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "core/wide_text_win32.h"

namespace extchanger::testing {
namespace {

// The names as the block holds them, each ended by a NUL, one NUL more at the end.
std::string NameList(const std::vector<std::string>& paths, bool wide) {
  std::string list;
  for (const std::string& path : paths) {
    if (wide) {
      const std::wstring name = WideFromUtf8(path);
      // The size is in bytes and takes in the name's own NUL: a wide name of 4 units adds (4 + 1)
      // * 2 = 10 bytes.
      list.append(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(wchar_t));
    } else {
      list.append(path.c_str(), path.size() + 1);
    }
  }
  // The closing NUL is one character of the list's width, so two bytes in a wide list. Without it
  // a reader would run past the last name.
  list.append(wide ? sizeof(wchar_t) : 1, '\0');
  return list;
}

// The paths as the shell hands them over: a DROPFILES block, then the names.
HGLOBAL FileList(const std::string& names, bool wide) {
  // The memory is movable because a TYMED_HGLOBAL medium is handed over as a handle, which the
  // receiver locks to get a pointer.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size());
  if (memory == nullptr) return nullptr;
  auto* block = static_cast<char*>(GlobalLock(memory));
  auto* header = reinterpret_cast<DROPFILES*>(block);
  // The offset of the first name from the start of the block; it must match where the memcpy below
  // puts the names.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = wide ? TRUE : FALSE;
  std::memcpy(block + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(memory);
  return memory;
}

FORMATETC FileListFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

bool IsFileListFormat(const FORMATETC* format) {
  // The tymed field is a set of bits, so a caller that accepts several media still matches as long
  // as global memory is among them.
  return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0 &&
         format->dwAspect == DVASPECT_CONTENT;
}

class FileListData final : public IDataObject {
 public:
  FileListData(const std::vector<std::string>& paths, bool wide)
      : names_(NameList(paths, wide)), wide_(wide) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      // The pointer given out counts as a reference of its own, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, since the member is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!IsFileListFormat(format)) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = FileList(names_, wide_);
    // With no object named here, ReleaseStgMedium frees the global memory itself, so each caller
    // owns the copy it got.
    medium->pUnkForRelease = nullptr;
    return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return IsFileListFormat(format) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format = FileListFormat();
    return SHCreateStdEnumFmtEtc(1, &format, formats);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  std::string names_;
  bool wide_;
  // Starts at one for the pointer that NewFileListData returns; the first matching Release without
  // an AddRef destroys the object.
  ULONG references_ = 1;
};

}  // namespace

IDataObject* NewFileListData(const std::vector<std::string>& paths, bool wide) {
  return new FileListData(paths, wide);
}

}  // namespace extchanger::testing
