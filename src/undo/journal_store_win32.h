#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "undo/journal_store.h"

namespace extchanger {

// %LOCALAPPDATA%\ExtChanger\undo: the LOCALAPPDATA variable where it names an absolute folder,
// else the user's local application data folder as the shell knows it. Empty when neither
// says.
std::string DefaultWin32JournalFolder();

// The journals in a folder of a Windows file system, through the wide calls with long paths. A
// journal is locked by being open with no sharing but deletion: nobody else opens it while a
// run or an undo holds it, and the holder can still rename or remove it. The lock goes with
// the process, however it ends.
class Win32JournalStore : public JournalStore {
 public:
  explicit Win32JournalStore(std::string folder);

  const std::string& folder() const override { return folder_; }
  std::string NoFolderReason() const override;
  std::string PathOf(const JournalName& journal) const override;
  // A folder made here is as private as the user's own application data folder, whose
  // permissions it inherits; none is ever found untrusted.
  bool MakeFolder(std::string* error, bool* untrusted) override;
  std::optional<std::vector<JournalName>> List(std::string* error) override;
  std::unique_ptr<JournalFile> OpenLocked(const JournalName& journal,
                                          OpenFailure* failure) override;
  std::unique_ptr<JournalFile> Create(const std::string& stem, std::string_view header,
                                      std::string* error) override;
  bool Mark(const JournalName& journal, JournalState state, std::string* error) override;
  void Remove(const JournalName& journal) override;
  std::string NewStem() const override;
  // Relative paths are resolved as the system resolves them, drive-relative ones included.
  bool TakeCurrentFolder(std::string* error) override;
  std::string AbsoluteFolder(std::string_view dir) const override;
  std::size_t FolderPartLength(std::string_view path) const override;
  // The run records no identity of a folder here.
  std::uint64_t FileSystemOf(const std::string& absolute_folder) const override;

 private:
  std::string folder_;
};

}  // namespace extchanger
