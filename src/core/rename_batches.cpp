#include "core/rename_batches.h"

#include <utility>

namespace extchanger {
namespace {

// Finished folders kept open for their waiting renames at most: each holds a descriptor.
constexpr std::size_t kFoldersWaiting = 32;

}  // namespace

bool RenameBatches::SideBySideIn(Folder* folder) {
  if (noted_.folder != folder) {
    noted_.folder = folder;
    noted_.side_by_side = folder->ReadyForConcurrentRenames();
  }
  return noted_.side_by_side;
}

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
  GatherSideBySide();
  if (owner_.WriteAhead()) {
    for (const Batch& waiting : waiting_) RenameIn(waiting);
    RenameIn(noted_);
    RenameSideBySide();
  }
  side_by_side_.clear();
  Drop();
}

void RenameBatches::EndFolder(std::unique_ptr<Folder>& folder, std::string_view dir) {
  const bool below_it_waiting =
      !waiting_.empty() && std::string_view(waiting_.back().dir).starts_with(dir);
  if (noted_.renames.empty() && !below_it_waiting) {
    // The folder is closed now: another may come to be where it was.
    noted_.folder = nullptr;
    return;
  }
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
  if (batch.side_by_side) return;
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

// The identities are looked up side by side, and the records noted in the order of the renames.
void RenameBatches::GatherSideBySide() {
  auto gather = [this](const Batch& batch) {
    if (!batch.side_by_side || batch.renames.empty()) return;
    // Asked again: the walk went on in the folder since it first said yes.
    const bool alongside = batch.folder->ReadyForConcurrentRenames();
    std::size_t offset = 0;
    for (const PendingRename& pending : batch.renames) {
      SideBySide rename{batch.folder,     batch.dir,         batch.dir,
                        batch.dir.size(), pending.listed_id, alongside};
      rename.path.append(batch.names, offset, pending.name_length);
      offset += pending.name_length;
      rename.new_path.append(batch.names, offset, pending.new_name_length);
      offset += pending.new_name_length;
      side_by_side_.push_back(std::move(rename));
    }
  };
  // Stopped, none is renamed: no record is needed.
  if (owner_.Stopping()) return;
  for (const Batch& waiting : waiting_) gather(waiting);
  gather(noted_);
  if (side_by_side_.empty()) return;
  // Every file gathered is identified: each gets its record.
  EachSideBySide(
      [this](SideBySide& rename) {
        rename.identity = owner_.IdentifyAlongside(rename.folder, rename.path, rename.name_offset,
                                                   rename.listed_id);
      },
      [](SideBySide&) {}, [] { return false; });
  for (SideBySide& rename : side_by_side_) {
    rename.record = owner_.NoteRecord(rename.folder, rename.path, rename.new_path,
                                      rename.name_offset, rename.identity);
  }
}

void RenameBatches::EachSideBySide(const std::function<void(SideBySide&)>& work,
                                   const std::function<void(SideBySide&)>& done,
                                   const std::function<bool()>& stopping) {
  // Where each folder's renames begin among those gathered, folder after folder.
  std::vector<std::size_t> folder_starts;
  for (std::size_t index = 0; index < side_by_side_.size(); ++index) {
    SideBySide& rename = side_by_side_[index];
    if (!rename.alongside) {
      if (!stopping()) {
        work(rename);
        done(rename);
      }
    } else if (index == 0 || rename.folder != side_by_side_[index - 1].folder) {
      folder_starts.push_back(index);
    }
  }
  // A folder's renames wait for one another (the system locks the folder for each): the
  // renames under way at once are taken from as many folders as there are, in turn.
  std::vector<std::size_t> alongside;
  for (std::size_t round = 0; !folder_starts.empty(); ++round) {
    std::size_t kept = 0;
    for (const std::size_t start : folder_starts) {
      const std::size_t index = start + round;
      if (index < side_by_side_.size() &&
          side_by_side_[index].folder == side_by_side_[start].folder) {
        alongside.push_back(index);
        folder_starts[kept++] = start;
      }
    }
    folder_starts.resize(kept);
  }
  if (alongside.empty() || stopping()) return;
  if (!workers_) workers_ = std::make_unique<RenameWorkers>();
  workers_->Run(
      alongside.size(), [&](std::size_t index) { work(side_by_side_[alongside[index]]); },
      [&](std::size_t index) { done(side_by_side_[alongside[index]]); }, stopping);
}

// The view hears of each rename on the walk's thread, as it ends; a stop asked for meanwhile
// lets the renames under way end, and begins no other.
void RenameBatches::RenameSideBySide() {
  EachSideBySide(
      [this](SideBySide& rename) {
        rename.renamed =
            owner_.RenameAlongside(rename.folder, rename.path, rename.new_path, rename.name_offset,
                                   rename.record, rename.listed_id, &rename.error);
      },
      [this](SideBySide& rename) {
        owner_.RenamedAlongside(rename.path, rename.new_path, rename.renamed, rename.error);
      },
      [this] { return owner_.Stopping(); });
}

}  // namespace extchanger
