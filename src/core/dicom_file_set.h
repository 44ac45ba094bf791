#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace extchanger {

// A DICOMDIR's name, in any letter case: a file-set's index, which itself keeps its name.
bool IsDicomdirName(std::string_view name);

// The files one DICOMDIR lists, which keep their names so that it still finds them; or, when it
// cannot be read, every file below its folder, which could be any of them.
class DicomFileSet {
 public:
  // The DICOMDIR at `dicomdir_path` in the folder whose path (its separator included) is the
  // first `dir_length` bytes of the walk's paths, listing `file_ids` (as the reader gives
  // them). `separator` joins a path's components.
  DicomFileSet(std::string dicomdir_path, std::size_t dir_length,
               const std::vector<std::vector<std::string>>& file_ids, char separator);
  // A DICOMDIR that cannot be read, for `reason`.
  DicomFileSet(std::string dicomdir_path, std::size_t dir_length, std::string reason);

  // Whether `path`, a file below the folder, is one to keep. Components are compared ignoring
  // ASCII case: the DICOMDIR gives them in upper case, and a CD mounted on Linux shows lower.
  bool Keeps(std::string_view path) const;

  std::size_t dir_length() const { return dir_length_; }
  const std::string& dicomdir_path() const { return dicomdir_path_; }
  bool readable() const { return readable_; }
  // Why it cannot be read; empty when it can.
  const std::string& reason() const { return reason_; }

  // The files kept so far by the pass.
  std::uint64_t kept = 0;

 private:
  std::string dicomdir_path_;
  std::size_t dir_length_;
  bool readable_;
  std::string reason_;
  // The listed paths below the folder, in upper case, joined by the separator.
  std::unordered_set<std::string> listed_;
};

}  // namespace extchanger
