#include "core/file_system_win32.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace extchanger {
namespace {

bool IsFolderPath(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The system's own words for an error, as the user would read them in any other program.
std::string SystemErrorText(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? std::string(buffer, length) : "Error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

bool MoveWithoutReplacing(const std::string& path, const std::string& new_path,
                          std::string* error) {
  if (MoveFileA(path.c_str(), new_path.c_str()) != 0) return true;
  *error = SystemErrorText(GetLastError());
  return false;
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
      if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES)
        listing_error_ = SystemErrorText(code);
      return false;
    }
    entry->name = std::string_view(data_.cFileName, strnlen(data_.cFileName, MAX_PATH));
    entry->attributes = data_.dwFileAttributes;
    entry->kind = EntryKind::kUnknown;
    return true;
  }

  std::string ListingError() const override { return listing_error_; }

  // From the attributes the search reported with the entry: asking the system again by path
  // would cost a call per entry. A path the ANSI calls cannot take (MAX_PATH characters and more)
  // is no folder, as the system's test by path has it.
  bool IsFolder(const DirEntry& entry, const std::string& path) override {
    return path.size() < MAX_PATH && (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::unique_ptr<Folder> OpenSubfolder(const DirEntry& /*entry*/, const std::string& dir_path,
                                        std::string* error) override;

  bool ChildExists(std::string_view /*name*/, const std::string& path) override {
    return PathExists(path);
  }

  FileIdentity IdentityOf(std::string_view /*name*/, const std::string& /*path*/,
                          std::uint64_t listed_id) override {
    return FileIdentity{listed_id};
  }

  bool RenameChild(std::string_view /*name*/, std::string_view /*new_name*/,
                   const std::string& path, const std::string& new_path,
                   RenameSteps* /*steps*/, std::string* error) override {
    return MoveWithoutReplacing(path, new_path, error);
  }

 private:
  HANDLE search_;
  WIN32_FIND_DATAA data_;
  bool first_pending_ = true;
  bool ended_ = false;
  std::string listing_error_;
};

std::unique_ptr<Folder> OpenSearch(const std::string& dir_path, std::string* error) {
  const std::string mask = dir_path + "*.*";
  WIN32_FIND_DATAA first;
  HANDLE search = FindFirstFileA(mask.c_str(), &first);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder with nothing in it at all (a drive's empty root) is no failure.
    if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND)
      *error = SystemErrorText(code);
    return nullptr;
  }
  return std::make_unique<Win32Folder>(search, first);
}

std::unique_ptr<Folder> Win32Folder::OpenSubfolder(const DirEntry& /*entry*/,
                                                   const std::string& dir_path,
                                                   std::string* error) {
  return OpenSearch(dir_path, error);
}

}  // namespace

// A path that cannot be examined is taken for a file, as the program always has: its rename
// then fails and is reported with the system's reason.
PathKind Win32FileSystem::KindOf(const std::string& path, std::string* /*error*/) {
  return IsFolderPath(path) ? PathKind::kFolder : PathKind::kNotFolder;
}

std::unique_ptr<Folder> Win32FileSystem::OpenFolder(const std::string& dir_path,
                                                    std::string* error) {
  return OpenSearch(dir_path, error);
}

bool Win32FileSystem::Exists(const std::string& path) { return PathExists(path); }

FileIdentity Win32FileSystem::IdentityOf(const std::string& /*path*/) { return FileIdentity{}; }

bool Win32FileSystem::Rename(const std::string& path, const std::string& new_path,
                             RenameSteps* /*steps*/, std::string* error) {
  return MoveWithoutReplacing(path, new_path, error);
}

}  // namespace extchanger
