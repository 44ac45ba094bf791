#include "undo/undo_win32.h"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "core/file_system_win32.h"
#include "core/wide_text_win32.h"
#include "undo/unique_handle_win32.h"

namespace extchanger {
namespace {

// An entry opened for its facts alone, a link taken as itself.
UniqueHandle OpenForFacts(const std::string& path) {
  return UniqueHandle(
      CreateFileW(ExtendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

class Win32UndoFolder : public UndoFolder {
 public:
  Win32UndoFolder(std::string path, std::uint32_t volume_serial)
      : path_(std::move(path)), volume_serial_(volume_serial) {}

  NameNow Look(const std::string& name) override {
    NameNow now;
    const UniqueHandle file = OpenForFacts(path_ + name);
    if (!file.valid()) return now;
    bool directory = false;
    now.identity = Win32IdentityOfOpenFile(file.get(), volume_serial_, &directory);
    now.empty_file = now.identity && !directory && now.identity->size == 0;
    return now;
  }

  // The journal's own rule: the volume's serial and the file's index, or size and time.
  FileNumbers numbers() const override { return FileNumbers::kUnknown; }
  std::uint64_t RecordedDevice(std::uint64_t device) const override { return device; }

  bool Remove(const std::string& name, std::string* error) override {
    if (DeleteFileW(ExtendedLengthPath(path_ + name).c_str())) return true;
    *error = SystemErrorText(GetLastError());
    return false;
  }

  // The run's own rename: a name that differs in letter case alone, which a case-insensitive
  // volume may take for the same name and leave as it is, goes through a temporary name.
  bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                              std::string* error) override {
    return Win32FileSystem().Rename(path_ + from, path_ + to, nullptr, nullptr, error);
  }

  // MoveFileExW refuses a taken name, but a volume that takes both spellings for one entry
  // treats a change of letter case alone as no change at all: a look tells a free name apart.
  bool RenameToFreeName(const std::string& from, const std::string& to, bool* taken,
                        std::string* error) override {
    *taken = Look(to).identity.has_value();
    return !*taken && RenameWithoutReplacing(from, to, error);
  }

  // A search for the name itself reports the entry as the folder spells it.
  bool ListsExactly(std::string_view name) override {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(ExtendedLengthPath(path_ + std::string(name)).c_str(),
                                     FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return Utf8FromWide(data.cFileName) == name;
  }

 private:
  std::string path_;  // ends with the separator
  std::uint32_t volume_serial_;
};

}  // namespace

std::unique_ptr<UndoFolder> Win32UndoFileSystem::OpenFolder(const RecordedFolder& folder,
                                                            UndoTrouble* trouble) {
  const std::string path(folder.path);
  const UniqueHandle opened = OpenForFacts(path);
  if (!opened.valid()) {
    const DWORD error = GetLastError();
    trouble->reason = SystemErrorText(error);
    // A folder that is gone will not come back by trying again.
    trouble->may_pass = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  return std::make_unique<Win32UndoFolder>(path, Win32VolumeSerialOf(opened.get()));
}

std::string Win32UndoFileSystem::TakenText() const { return SystemErrorText(ERROR_ALREADY_EXISTS); }

std::string Win32UndoFileSystem::MissingText() const {
  return SystemErrorText(ERROR_FILE_NOT_FOUND);
}

}  // namespace extchanger
