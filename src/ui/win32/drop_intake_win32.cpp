#include "ui/win32/drop_intake_win32.h"

#include <shellapi.h>

#include <string>
#include <string_view>

#include "core/wide_text_win32.h"
#include "ui/drop_files.h"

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

FORMATETC FileListFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

}  // namespace

PathList TakeDroppedPaths(HDROP drop) {
  const DropHandle handle(drop);
  return DroppedPaths(handle.get());
}

PathList DroppedPaths(HDROP drop) {
  // The block is read here rather than through DragQueryFileW, which trusts it to end its list
  // within its memory and would read on past a block that does not.
  const auto* block = static_cast<const char*>(GlobalLock(drop));
  if (block == nullptr) return {};
  const DroppedNames names = ReadDropFiles(std::string_view(block, GlobalSize(drop)));
  GlobalUnlock(drop);
  PathList paths;
  std::wstring wide;
  for (const std::string& name : names.ansi) {
    // A name in the ANSI code page, widened as DragQueryFileW widens it.
    const int units = static_cast<int>(name.size());
    wide.resize(name.size());
    const int written = MultiByteToWideChar(CP_ACP, 0, name.data(), units, wide.data(), units);
    wide.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    paths.push_back(Utf8FromWide(wide));
  }
  for (const std::u16string& name : names.utf16) {
    paths.push_back(Utf8FromWide(
        std::wstring_view(reinterpret_cast<const wchar_t*>(name.data()), name.size())));
  }
  return paths;
}

bool OffersFiles(IDataObject* data) {
  FORMATETC format = FileListFormat();
  return data != nullptr && data->QueryGetData(&format) == S_OK;
}

PathList OfferedPaths(IDataObject* data) {
  FORMATETC format = FileListFormat();
  STGMEDIUM medium = {};
  if (data == nullptr || data->GetData(&format, &medium) != S_OK) return {};
  // Released on every way out: reading may run out of memory.
  struct Medium {
    STGMEDIUM* medium;
    ~Medium() { ReleaseStgMedium(medium); }
  } held{&medium};
  if (medium.tymed != TYMED_HGLOBAL) return {};
  return DroppedPaths(static_cast<HDROP>(medium.hGlobal));
}

}  // namespace extchanger
