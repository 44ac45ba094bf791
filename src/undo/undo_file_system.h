#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// A name of a journal's folder as it is now.
struct NameNow {
  std::optional<FileIdentity> identity;  // nullopt when nothing carries the name
  bool empty_file = false;               // an empty regular file: what a placeholder is
  bool folder = false;                   // a folder, which no run renames
  // When the file was made, in ns since 1970, where the file system tells.
  std::optional<std::int64_t> birth_ns;
  // How many names the file has, where the platform tells: a hard link gives it a second.
  std::optional<std::uint64_t> links;
};

// How long a file system's file numbers last, which decides what tells its files apart.
enum class FileNumbers {
  // The platform does not tell: the journal's own rule holds (the number, or where size and
  // time were taken, those).
  kUnknown,
  // Local file systems (ext4, xfs, btrfs, tmpfs, f2fs): a file keeps its device and inode
  // for as long as it exists, and a number is given again only after its file is gone.
  kLasting,
  // FUSE and network file systems, FAT and the like: numbers may be handed out anew by each
  // mount, or each time the system forgets a file.
  kPerMount,
};

// One folder the records of a journal name, open for the undo. Names are names within it.
class UndoFolder {
 public:
  virtual ~UndoFolder() = default;

  // What carries `name` now, a link taken as itself.
  virtual NameNow Look(const std::string& name) = 0;
  // How long the numbers of the folder's file system last.
  virtual FileNumbers numbers() const = 0;
  // The device that the journal knew as what is now `device`: the same, unless the system gave
  // the folder's device another number since and the folder was found by its file system.
  virtual std::uint64_t RecordedDevice(std::uint64_t device) const = 0;
  // Removes the entry `name`. False with `error` in the system's words.
  virtual bool Remove(const std::string& name, std::string* error) = 0;
  // Renames `from` to `to` in this folder, never replacing another entry. False with `error`.
  virtual bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                                      std::string* error) = 0;
  // Renames `from` to `to` in this folder when no entry holds `to`, not even `from` itself
  // under another spelling. False, with `taken` set and nothing renamed, when one does; false
  // with `error` when the system refused. The undo's common case, an old name that is free, then
  // costs the rename alone: the rename is the look at the old name.
  virtual bool RenameToFreeName(const std::string& from, const std::string& to, bool* taken,
                                std::string* error) = 0;
  // Whether the folder's listing holds an entry spelled exactly `name`, byte for byte. A
  // case-insensitive folder finds `name` under any spelling; its listing tells which.
  virtual bool ListsExactly(std::string_view name) = 0;
  // Whether each call in this folder waits for a round trip (a FUSE or network mount), so that
  // its names go back sooner side by side than one after another. A folder that says yes takes
  // every call above from several threads at once, for different names; of those renames, only
  // one that takes more than one call is under way at a time.
  virtual bool ReadyForConcurrentRenames() const { return false; }
};

// A folder as a journal records it.
struct RecordedFolder {
  std::string_view path;  // absolute, ending with its separator
  // Its device and inode as the run opened it; nullopt where the journal does not say.
  std::optional<FileIdentity> identity;
  // Its file system, as JournalStore::FileSystemOf gave it; 0 where the journal does not say.
  std::uint64_t file_system = 0;
};

// Why a folder could not be opened or a name not be put back.
struct UndoTrouble {
  std::string reason;
  // Whether a later undo may succeed where this one failed: the system refused a call (a
  // read-only mount, a permission), rather than the folder being gone or another one.
  bool may_pass = false;
};

// The file system an undo puts names back in.
class UndoFileSystem {
 public:
  virtual ~UndoFileSystem() = default;

  // Opens the folder a journal recorded, provided it is still that folder as far as the
  // platform can tell. Null with `trouble` when it cannot be opened or is another. Once a
  // folder of a device took renames side by side, the other folders recorded on that device
  // are opened from several threads at once.
  virtual std::unique_ptr<UndoFolder> OpenFolder(const RecordedFolder& folder,
                                                 UndoTrouble* trouble) = 0;
  // The system's words for a name that another entry holds, and for one that nothing holds.
  virtual std::string TakenText() const = 0;
  virtual std::string MissingText() const = 0;
};

}  // namespace extchanger
