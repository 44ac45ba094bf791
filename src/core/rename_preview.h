#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace extchanger {

// A rename the counting pass found, as the confirmation shows it: both paths start at the
// folder that holds the path the user named, so a dropped folder's own name leads.
struct PlannedRename {
  std::string path;
  std::string new_path;
  // Another file holds the new name now: this file will keep its old one.
  bool name_taken = false;
  // Why a DICOM file-set keeps this file's name ("its DICOMDIR lists it"); empty when none does.
  std::string kept_for_file_set{};

  bool operator==(const PlannedRename&) const = default;
};

// The renames a run will make, gathered while it counts, for a confirmation that lists them
// before the user answers. Only the first `kListed` are kept whole and the rest are counted, so
// memory stays flat on any tree.
struct RenamePreview {
  static constexpr std::size_t kListed = 1000;

  std::vector<PlannedRename> listed;
  std::uint64_t unlisted = 0;

  bool full() const { return listed.size() >= kListed; }
  void Clear() {
    listed.clear();
    unlisted = 0;
  }
};

}  // namespace extchanger
