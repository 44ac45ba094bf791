#pragma once

#include <memory>
#include <string>

#include "core/file_system.h"

namespace extchanger {

// The file system through the ANSI calls of kernel32: GetFileAttributesA for the directory test
// of a path the caller names, FindFirstFileA/FindNextFileA/FindClose for a folder's listing (whose
// attributes give the directory test of its entries), MoveFileA for the rename (which never
// replaces). Paths go to the system exactly as given, so the ANSI limit of 259 characters
// applies: a longer path is no folder and cannot be renamed.
class Win32FileSystem : public FileSystem {
 public:
  PathKind KindOf(const std::string& path, std::string* error) override;
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override;
  bool Exists(const std::string& path) override;
  FileIdentity IdentityOf(const std::string& path) override;
  bool Rename(const std::string& path, const std::string& new_path, RenameSteps* steps,
              std::string* error) override;
};

}  // namespace extchanger
