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

}  // namespace extchanger
