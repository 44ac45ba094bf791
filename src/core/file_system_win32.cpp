#include "core/file_system_win32.h"

#include <windows.h>

#include <cstring>

namespace extchanger {
namespace {

bool IsFolderPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MoveWithoutReplacing(const std::string& path, const std::string& new_path) {
  return MoveFileA(path.c_str(), new_path.c_str()) != 0;
}

// One FindFirstFileA search. The entry FindFirstFileA delivered is handed out by the first
// Next(); FindNextFileA runs only when the walk asks for the following entry, that is after the
// sub-tree of the previous one is done.
class Win32Folder : public Folder {
 public:
  Win32Folder(HANDLE search, const WIN32_FIND_DATAA& first) : search_(search), data_(first) {}
  ~Win32Folder() override { FindClose(search_); }
  Win32Folder(const Win32Folder&) = delete;
  Win32Folder& operator=(const Win32Folder&) = delete;

  bool Next(DirEntry* entry) override {
    if (ended_) return false;
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileA(search_, &data_)) {
      ended_ = true;
      return false;
    }
    entry->name = std::string_view(data_.cFileName, strnlen(data_.cFileName, MAX_PATH));
    entry->attributes = data_.dwFileAttributes;
    entry->kind = EntryKind::kUnknown;
    return true;
  }

  // Asked of the system by path, as for a path the caller names; the attributes the search
  // reported are not used, so a child path too long for the ANSI calls is no folder.
  bool IsFolder(const DirEntry& /*entry*/, const std::string& path) override {
    return IsFolderPath(path);
  }

  std::unique_ptr<Folder> OpenSubfolder(const DirEntry& /*entry*/,
                                        const std::string& dir_path) override;

  bool RenameChild(std::string_view /*name*/, std::string_view /*new_name*/,
                   const std::string& path, const std::string& new_path) override {
    return MoveWithoutReplacing(path, new_path);
  }

 private:
  HANDLE search_;
  WIN32_FIND_DATAA data_;
  bool first_pending_ = true;
  bool ended_ = false;
};

std::unique_ptr<Folder> OpenSearch(const std::string& dir_path) {
  const std::string mask = dir_path + "*.*";
  WIN32_FIND_DATAA first;
  HANDLE search = FindFirstFileA(mask.c_str(), &first);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32Folder>(search, first);
}

std::unique_ptr<Folder> Win32Folder::OpenSubfolder(const DirEntry& /*entry*/,
                                                   const std::string& dir_path) {
  return OpenSearch(dir_path);
}

}  // namespace

bool Win32FileSystem::IsFolder(const std::string& path) { return IsFolderPath(path); }

std::unique_ptr<Folder> Win32FileSystem::OpenFolder(const std::string& dir_path) {
  return OpenSearch(dir_path);
}

bool Win32FileSystem::Rename(const std::string& path, const std::string& new_path) {
  return MoveWithoutReplacing(path, new_path);
}

}  // namespace extchanger
