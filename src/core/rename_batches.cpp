#include "core/rename_batches.h"

#include <utility>

namespace extchanger {
namespace {

// Finished folders kept open for their waiting renames at most: each holds a descriptor.
constexpr std::size_t kFoldersWaiting = 32;

}  // namespace

bool RenameBatches::Add(Folder* folder, std::string_view dir, std::string_view name,
                        std::string_view new_name, std::uint64_t record, std::uint64_t listed_id) {
  if (noted_.renames.empty()) {
    noted_.folder = folder;
    noted_.dir.assign(dir);
  }
  noted_.names += name;
  noted_.names += new_name;
  noted_.renames.push_back(PendingRename{name.size(), new_name.size(), record, listed_id});
  return noted_.renames.size() == capacity_;
}

void RenameBatches::RenameNoted() {
  if (noted_.renames.empty() && waiting_.empty()) return;
  if (owner_.WriteAhead()) {
    for (const Batch& waiting : waiting_) RenameIn(waiting);
    RenameIn(noted_);
    RenameSideBySide();
  }
  Drop();
}

void RenameBatches::EndFolder(std::unique_ptr<Folder>& folder, std::string_view dir) {
  const bool below_it_waiting =
      !waiting_.empty() && std::string_view(waiting_.back().dir).starts_with(dir);
  if (noted_.renames.empty() && !below_it_waiting) return;
  if (waiting_.size() < kFoldersWaiting && waiting_renames_ + noted_.renames.size() < capacity_) {
    waiting_renames_ += noted_.renames.size();
    noted_.owned = std::move(folder);
    noted_.folder = noted_.owned.get();
    noted_.dir.assign(dir);
    waiting_.push_back(std::move(noted_));
    noted_ = Batch{};
    return;
  }
  noted_.folder = folder.get();
  noted_.dir.assign(dir);
  RenameNoted();
}

void RenameBatches::Drop() {
  // In the order they finished: a folder before the folder that holds it.
  for (Batch& waiting : waiting_) waiting.owned.reset();
  waiting_.clear();
  waiting_renames_ = 0;
  noted_ = Batch{};
}

void RenameBatches::RenameIn(const Batch& batch) {
  if (batch.renames.empty()) return;
  // Asked once per folder: on a local file system it is the one cost of the side-by-side way.
  if (batch.folder->ReadyForConcurrentRenames()) {
    GatherSideBySide(batch);
    return;
  }
  // What was gathered before is renamed before this folder's renames, which follow it.
  RenameSideBySide();
  std::size_t offset = 0;
  for (const PendingRename& pending : batch.renames) {
    if (owner_.Stopping()) return;
    const std::string_view name = std::string_view(batch.names).substr(offset, pending.name_length);
    offset += pending.name_length;
    const std::string_view new_name =
        std::string_view(batch.names).substr(offset, pending.new_name_length);
    offset += pending.new_name_length;
    owner_.RenameOne(batch.folder, batch.dir, name, new_name, pending.record, pending.listed_id);
  }
}

void RenameBatches::GatherSideBySide(const Batch& batch) {
  std::size_t offset = 0;
  for (const PendingRename& pending : batch.renames) {
    SideBySide rename{batch.folder,   batch.dir,         batch.dir, batch.dir.size(),
                      pending.record, pending.listed_id, false,     std::string()};
    rename.path.append(batch.names, offset, pending.name_length);
    offset += pending.name_length;
    rename.new_path.append(batch.names, offset, pending.new_name_length);
    offset += pending.new_name_length;
    side_by_side_.push_back(std::move(rename));
  }
}

// The view hears of each rename on the walk's thread, as it ends; a stop asked for meanwhile
// lets the renames under way end, and begins no other.
void RenameBatches::RenameSideBySide() {
  if (side_by_side_.empty()) return;
  if (!owner_.Stopping()) {
    if (!workers_) workers_ = std::make_unique<RenameWorkers>();
    workers_->Run(
        side_by_side_.size(),
        [this](std::size_t index) {
          SideBySide& rename = side_by_side_[index];
          rename.renamed = owner_.RenameAlongside(rename.folder, rename.path, rename.new_path,
                                                  rename.name_offset, rename.record,
                                                  rename.listed_id, &rename.error);
        },
        [this](std::size_t index) {
          SideBySide& rename = side_by_side_[index];
          owner_.RenamedAlongside(rename.path, rename.new_path, rename.renamed, rename.error);
        },
        [this] { return owner_.Stopping(); });
  }
  side_by_side_.clear();
}

}  // namespace extchanger
