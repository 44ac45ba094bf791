#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/rename_workers.h"

namespace extchanger {

// The renames a walk holds back so that one write of the journal serves many: those noted in
// the folder being listed, and those of finished folders that wait, open, for the next ones.
// Each rename follows its own record. The renames are made in the order they were noted, one
// at a time, once the batch's records are written, except in folders whose calls wait for a
// round trip (Folder::ReadyForConcurrentRenames): there, side by side with the others, each
// file's identity is looked up, its record noted and written, and then the file renamed, one
// rename at a time in a folder, so the renames end in any order.
class RenameBatches {
 public:
  // What notes and writes the records and makes the renames.
  class Owner {
   public:
    virtual ~Owner() = default;
    // Writes the records noted so far; false when they could not be, and no rename follows.
    virtual bool WriteAhead() = 0;
    // Whether the walk is to end now; the renames left are then given up.
    virtual bool Stopping() = 0;
    // Renames `name` to `new_name` in `folder`, whose path (ending with the separator) is `dir`.
    virtual void RenameOne(Folder* folder, std::string_view dir, std::string_view name,
                           std::string_view new_name, std::uint64_t record,
                           std::uint64_t listed_id) = 0;
    // What identifies the file at `path` in `folder` (its name begins at `name_offset`), for its
    // record; called from any of several threads at once.
    virtual FileIdentity IdentifyAlongside(Folder* folder, const std::string& path,
                                           std::size_t name_offset, std::uint64_t listed_id) = 0;
    // Notes the record of the rename of `path` to `new_path` in `folder`, on the walk's thread.
    virtual std::uint64_t NoteRecord(Folder* folder, const std::string& path,
                                     const std::string& new_path, std::size_t name_offset,
                                     const FileIdentity& identity) = 0;
    // As RenameOne, but called from any of several threads at once, and it only renames:
    // false, with `error` set, when the file keeps its name.
    virtual bool RenameAlongside(Folder* folder, const std::string& path,
                                 const std::string& new_path, std::size_t name_offset,
                                 std::uint64_t record, std::uint64_t listed_id,
                                 std::string* error) = 0;
    // Hears, on the walk's thread, how a rename made alongside others ended.
    virtual void RenamedAlongside(std::string& path, std::string& new_path, bool renamed,
                                  std::string& error) = 0;
  };

  explicit RenameBatches(Owner& owner) : owner_(owner) {}

  // How many renames one write serves at most, in folders whose renames are made one at a
  // time; 1 when each is written ahead on its own.
  std::size_t capacity() const { return capacity_; }
  void set_capacity(std::size_t capacity) { capacity_ = capacity; }
  bool empty() const { return noted_.renames.empty(); }

  // Whether the renames noted in `folder`, the folder being listed, are to be made side by
  // side: their records are then noted by the batches, and Add is given none. Asked of the
  // folder once.
  bool SideBySideIn(Folder* folder);

  // Notes a rename in `folder`, the folder being listed, whose path is `dir`, with its record
  // (none where SideBySideIn says so). True when the batch is full: the caller renames it then.
  bool Add(Folder* folder, std::string_view dir, std::string_view name, std::string_view new_name,
           std::uint64_t record, std::uint64_t listed_id);
  // Renames what waits and what the folder being listed noted: its sub-folders have batches
  // of their own.
  void RenameNoted();
  // At the end of the listing of `folder` (path `dir`): its renames wait, with it, for those of
  // the next folders, or are made now. A folder outlives the folders below it (they may refer
  // to it), so one whose sub-folders wait, waits with them. Takes `folder` over when it waits.
  void EndFolder(std::unique_ptr<Folder>& folder, std::string_view dir);
  // Forgets every rename not yet made, closing the folders that wait.
  void Drop();

 private:
  struct PendingRename {
    std::size_t name_length;
    std::size_t new_name_length;
    std::uint64_t record;
    std::uint64_t listed_id;
  };
  // One folder's renames, its names kept back to back.
  struct Batch {
    std::unique_ptr<Folder> owned;  // a folder that waits
    Folder* folder = nullptr;
    std::string dir;
    std::vector<PendingRename> renames;
    std::string names;
    // Its renames are made side by side; the folder was asked once it became the one listed.
    bool side_by_side = false;
  };

  // One rename to be made alongside others, and then how it ended.
  struct SideBySide {
    Folder* folder;
    std::string path;
    std::string new_path;
    std::size_t name_offset;
    std::uint64_t listed_id;
    // Whether its folder is ready for calls from several threads; if not, the walk's thread
    // makes them.
    bool alongside;
    FileIdentity identity{};
    std::uint64_t record = 0;
    // Its record is written: what is left is the rename.
    bool recorded = false;
    bool renamed = false;
    std::string error{};
  };

  // How many renames wait at most before they are made: more where they are made side by side.
  std::size_t RenamesPerBatch() const;
  void RenameIn(const Batch& batch);
  // Takes the renames of the batches made side by side out of them.
  void GatherSideBySide();
  // Makes the renames gathered to be made side by side, each behind its own record.
  void RenameSideBySide();
  void RenameOnWalkThread(SideBySide& rename);

  Owner& owner_;
  std::size_t capacity_ = 1;
  // The folder being listed.
  Batch noted_;
  // Folders done listing, in the order they finished: a folder after those below it.
  std::vector<Batch> waiting_;
  std::size_t waiting_renames_ = 0;
  std::vector<SideBySide> side_by_side_;
  // Started at the first folder whose calls wait.
  std::unique_ptr<RenameWorkers> workers_;
};

}  // namespace extchanger
