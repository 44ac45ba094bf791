#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/files_posix.h"
#include "core/rename_without_replacing_posix.h"
#include "undo/journal_store_posix.h"
#include "undo/undo.h"
#include "undo/undo_file_system.h"

namespace extchanger {

// Folders reached one name at a time from the root, each relative to the one before, so that
// no depth is too deep, and used only while they are the folders the run recorded (device and
// inode); names looked at without following a link; names put back, relative to the folder,
// with the rename that never replaces, on any file system.
class PosixUndoFileSystem : public UndoFileSystem {
 public:
  std::unique_ptr<UndoFolder> OpenFolder(const RecordedFolder& folder,
                                         UndoTrouble* trouble) override;
  std::string TakenText() const override;
  std::string MissingText() const override;

  // What the folders' renames share when they are made side by side.
  struct RenameLocks {
    std::mutex refusals;  // over each file system's RenameRefusals
    std::mutex steps;     // held by the one rename of several calls under way
  };

 private:
  // A folder on the way to the last one opened. Records of one folder and of its neighbours
  // follow one another, so the way is kept for the next folder to start from.
  struct Step {
    std::size_t end;  // the length of the path up to and with this folder's separator
    std::shared_ptr<const UniqueFd> fd;  // shared with the folder opened here
    bool through_link;                   // a link was followed on the way here
  };

  // What the undo needs of a file system, asked once per device: folders of one device lie on
  // one file system.
  struct FileSystemFacts {
    bool local;               // IsLocalFileSystem
    std::uint64_t id;         // FileSystemId
    RenameRefusals refusals;  // what its renames refused, for the next rename there
  };

  // The folder `name` in the folder of `from`, whose path is `end` long with it; nullopt with
  // errno set when it cannot be opened.
  static std::optional<Step> StepInto(const Step& from, const std::string& name, std::size_t end);
  // Adds `step` to the way, which keeps the last few.
  void Keep(Step step);
  // Makes `way_` the way to `path`; false with errno set when a folder on it cannot be
  // opened.
  bool Reach(std::string_view path);
  // The facts of the file system of the folder `fd` on `device`; null with errno set when they
  // cannot be had.
  FileSystemFacts* FactsOf(int fd, std::uint64_t device);

  // Held over the way and the facts: folders on a share are opened from several threads.
  std::mutex way_lock_;
  std::string way_path_;
  std::vector<Step> way_;
  std::map<std::uint64_t, FileSystemFacts> file_systems_;
  RenameLocks rename_locks_;
};

// UndoLastRun and SettleInterruptedRename for the journals in `folder`, on the POSIX file
// system.
UndoResult UndoLastRun(const std::string& folder, bool dry_run, RunView& view, UndoReport& report);
void SettleInterruptedRename(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
