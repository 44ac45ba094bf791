#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// The file system through the wide calls of kernel32, on paths of any length: GetFileAttributesW
// for the directory test of a path the caller names, FindFirstFileExW/FindNextFileW/FindClose for
// a folder's listing (whose attributes give the directory test of its entries), MoveFileExW
// without MOVEFILE_REPLACE_EXISTING for the rename (which never replaces). Paths stay UTF-8 on
// this side and are turned into extended-length paths only for the call.
class Win32FileSystem : public FileSystem {
 public:
  PathKind KindOf(const std::string& path, std::string* error) override;
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override;
  bool Exists(const std::string& path) override;
  bool IsOneEntryUnderBothSpellings(const std::string& path, const std::string& new_path) override;
  FileIdentity IdentityOf(const std::string& path) override;
  bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                std::string* error) override;
  bool Rename(const std::string& path, const std::string& new_path, const FileIdentity* counted,
              RenameSteps* steps, std::string* error) override;

 private:
  // The folder of the last path named to IdentityOf, and its volume's serial number.
  std::wstring serial_folder_;
  std::optional<std::uint32_t> volume_serial_;
};

// The form of the UTF-8 `path` that the wide calls take at any length: made absolute as the
// system would (GetFullPathNameW, which also resolves "C:folder" against drive C:'s current
// folder), then given the \\?\ prefix, or \\?\UNC\ in place of the \\ of a network share. A path
// already in the system's own namespaces (\\?\, \\.\) is taken as written.
std::wstring ExtendedLengthPath(std::string_view path);

// What identifies the file open at `file` (a HANDLE, opened with at least
// FILE_READ_ATTRIBUTES) on the volume whose serial number is `volume_serial`: the serial folded
// into the file's index, and its size and last-write time for volumes whose indexes do not last
// (FAT numbers a file by where its entry lies). `directory`, when given, tells whether it is a
// folder. Nullopt when the system does not say.
std::optional<FileIdentity> Win32IdentityOfOpenFile(void* file, std::uint32_t volume_serial,
                                                    bool* directory = nullptr);

// The serial number of the volume holding the file open at `file`; 0 where the volume gives none
// (as GetFileInformationByHandle then says too: under Wine, tmpfs). Asking costs much more than
// the file's own facts, so callers ask once per walk or folder.
std::uint32_t Win32VolumeSerialOf(void* file);

}  // namespace extchanger
