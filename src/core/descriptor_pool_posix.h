#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>

#include "core/files_posix.h"

namespace extchanger {

// One walk descends deep trees with one descriptor per level, so it takes all the system allows.
void RaiseOpenFileLimit();

// Whether a call failed for want of descriptors, the process's or the whole system's.
bool OutOfDescriptors(int error);

// The descriptors of a walk's open folders. When the process runs out, the shallowest folders
// lend theirs, since they are the last the walk returns to, and each takes its own back when it
// is needed again. `OpenFolder` is the walk's folder: HasDescriptor() tells whether it holds
// one, and Park() gives it up, remembering what taking it back needs (false when it cannot).
template <typename OpenFolder>
class DescriptorPool {
 public:
  // A folder just opened, the deepest.
  void Add(OpenFolder* folder) { folders_.push_back(folder); }

  // A folder closing: normally the deepest, but one done listing that was kept open for its
  // renames closes after folders opened since.
  void Remove(const OpenFolder* folder) {
    const std::size_t depth = DepthOf(folder);
    folders_.erase(folders_.begin() + static_cast<std::ptrdiff_t>(depth));
    park_from_ = std::min(park_from_, depth);
  }

  // A folder that lent its descriptor holds one again.
  void TookBack(const OpenFolder* folder) { park_from_ = std::min(park_from_, DepthOf(folder)); }

  // The open folders, from the shallowest to the deepest.
  const std::vector<OpenFolder*>& folders() const { return folders_; }

  // Runs `open` (returning a descriptor or -1), parking folders other than `keep` while the
  // system has no descriptor left.
  template <typename Open>
  UniqueFd OpenWithDescriptorsFreed(const OpenFolder* keep, Open open) {
    for (;;) {
      UniqueFd fd(open());
      if (fd.valid() || !OutOfDescriptors(errno)) return fd;
      // Nothing left to give up: the caller reports the folder, whose sub-tree goes unwalked.
      if (!ParkOne(keep)) return UniqueFd();
    }
  }

 private:
  // Parks the shallowest folder that holds a descriptor, other than `keep`. The deepest is the
  // one being listed, so it keeps its descriptor.
  bool ParkOne(const OpenFolder* keep) {
    for (std::size_t depth = park_from_; depth + 1 < folders_.size(); ++depth) {
      OpenFolder* folder = folders_[depth];
      if (!folder->HasDescriptor()) {
        if (depth == park_from_) ++park_from_;
        continue;
      }
      if (folder != keep && folder->Park()) {
        if (depth == park_from_) ++park_from_;
        return true;
      }
    }
    return false;
  }

  // Where `folder` stands among the open ones, searched from the deepest, where it usually is.
  std::size_t DepthOf(const OpenFolder* folder) const {
    std::size_t depth = folders_.size();
    while (depth > 0 && folders_[depth - 1] != folder) --depth;
    return depth - 1;
  }

  // From the shallowest to the deepest. The walk opens and closes them in stack order, except
  // that a folder done listing may stay open for its renames while the walk goes on.
  std::vector<OpenFolder*> folders_;
  // Folders above this depth hold no descriptor; parking starts its search here.
  std::size_t park_from_ = 0;
};

}  // namespace extchanger
