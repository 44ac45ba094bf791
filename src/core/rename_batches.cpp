#include "core/rename_batches.h"

#include <deque>
#include <utility>

namespace extchanger {
namespace {

// Finished folders kept open for their waiting renames at most: each holds a descriptor.
constexpr std::size_t kFoldersWaiting = 32;
// Where calls wait for a round trip, a batch ends when its slowest folder's renames, made one
// after another, end, and the share idles meanwhile: there batches are this many times larger.
constexpr std::size_t kSideBySideScale = 8;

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
  return noted_.renames.size() == RenamesPerBatch();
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
  const std::size_t folders_waiting =
      noted_.side_by_side ? kFoldersWaiting * kSideBySideScale : kFoldersWaiting;
  if (waiting_.size() < folders_waiting &&
      waiting_renames_ + noted_.renames.size() < RenamesPerBatch()) {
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

std::size_t RenameBatches::RenamesPerBatch() const {
  return noted_.side_by_side ? capacity_ * kSideBySideScale : capacity_;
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

// Takes the renames of the batches made side by side out of them.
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
}

// Each file's identity is looked up side by side with the others, and as each look-up ends
// the file's record is noted and written, and the file renamed. The system locks a folder for
// each rename, so a folder's renames are made one after another, in the order their records
// were written, while the workers look up and rename in other folders. The view hears of each
// rename on the walk's thread, as it ends; a stop asked for meanwhile lets the calls under way
// end, and begins no other.
void RenameBatches::RenameSideBySide() {
  // A folder's files, its renames whose records are written and that wait for the folder, and
  // whether one is under way there.
  struct FolderTurns {
    std::vector<std::size_t> files;
    std::deque<std::size_t> recorded;
    bool renaming = false;
  };
  std::vector<FolderTurns> folders;
  std::vector<std::size_t> folder_of(side_by_side_.size(), 0);
  for (std::size_t index = 0; index < side_by_side_.size(); ++index) {
    SideBySide& rename = side_by_side_[index];
    if (!rename.alongside) {
      RenameOnWalkThread(rename);
      continue;
    }
    if (index == 0 || rename.folder != side_by_side_[index - 1].folder ||
        !side_by_side_[index - 1].alongside) {
      folders.emplace_back();
    }
    folder_of[index] = folders.size() - 1;
    folders.back().files.push_back(index);
  }
  // The first file of each folder, then the second of each, and so on: the look-ups are
  // spread over as many folders as may be.
  std::vector<std::size_t> lookups;
  for (std::size_t turn = 0;; ++turn) {
    const std::size_t before = lookups.size();
    for (const FolderTurns& folder : folders) {
      if (turn < folder.files.size()) lookups.push_back(folder.files[turn]);
    }
    if (lookups.size() == before) break;
  }
  if (lookups.empty() || owner_.Stopping()) return;
  if (!workers_) workers_ = std::make_unique<RenameWorkers>();
  workers_->Run(
      std::move(lookups),
      [this](std::size_t index) {
        SideBySide& rename = side_by_side_[index];
        if (rename.recorded) {
          rename.renamed = owner_.RenameAlongside(rename.folder, rename.path, rename.new_path,
                                                  rename.name_offset, rename.record,
                                                  rename.listed_id, &rename.error);
        } else {
          rename.identity = owner_.IdentifyAlongside(rename.folder, rename.path, rename.name_offset,
                                                     rename.listed_id);
        }
      },
      [&](std::size_t index, std::vector<std::size_t>& next) {
        SideBySide& rename = side_by_side_[index];
        FolderTurns& folder = folders[folder_of[index]];
        if (rename.recorded) {
          owner_.RenamedAlongside(rename.path, rename.new_path, rename.renamed, rename.error);
          folder.renaming = false;
        } else {
          // Stopped, this file keeps its name: it needs no record.
          if (owner_.Stopping()) return;
          rename.record = owner_.NoteRecord(rename.folder, rename.path, rename.new_path,
                                            rename.name_offset, rename.identity);
          if (!owner_.WriteAhead()) return;
          rename.recorded = true;
          folder.recorded.push_back(index);
        }
        if (!folder.renaming && !folder.recorded.empty()) {
          folder.renaming = true;
          next.push_back(folder.recorded.front());
          folder.recorded.pop_front();
        }
      },
      [this] { return owner_.Stopping(); });
}

// A rename gathered in a folder that is not ready for calls from other threads.
void RenameBatches::RenameOnWalkThread(SideBySide& rename) {
  if (owner_.Stopping()) return;
  rename.identity =
      owner_.IdentifyAlongside(rename.folder, rename.path, rename.name_offset, rename.listed_id);
  rename.record = owner_.NoteRecord(rename.folder, rename.path, rename.new_path, rename.name_offset,
                                    rename.identity);
  if (!owner_.WriteAhead()) return;
  rename.renamed =
      owner_.RenameAlongside(rename.folder, rename.path, rename.new_path, rename.name_offset,
                             rename.record, rename.listed_id, &rename.error);
  owner_.RenamedAlongside(rename.path, rename.new_path, rename.renamed, rename.error);
}

}  // namespace extchanger
