#pragma once

#include <memory>
#include <string>

#include "core/file_system.h"

namespace extchanger {

// The file system through POSIX calls. Paths the caller names are followed when they are links;
// below them the walk is physical: a link is an entry like a file and is never entered, and a
// folder already open on the way down (a bind mount can bring one back) is passed over.
// Folders are opened relative to their parent's descriptor. When descriptors run out, the
// shallowest open folders give theirs up and take them back on the way up.
class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem();
  ~PosixFileSystem() override;

  PathKind KindOf(const std::string& path, std::string* error) override;
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override;
  bool Exists(const std::string& path) override;
  bool IsOneEntryUnderBothSpellings(const std::string& path, const std::string& new_path) override;
  FileIdentity IdentityOf(const std::string& path) override;
  bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                std::string* error) override;
  bool Rename(const std::string& path, const std::string& new_path, const FileIdentity* counted,
              RenameSteps* steps, std::string* error) override;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace extchanger
