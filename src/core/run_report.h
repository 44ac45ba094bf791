#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace extchanger {

// Something a run could not do.
struct RunFailure {
  enum class Kind {
    kRename,          // a matching file kept its name
    kReadFolder,      // a folder could not be opened or listed to its end
    kAccess,          // a path the caller named does not exist or cannot be reached
    kVanished,        // files counted in a folder the caller named were gone when renaming came
    kKeptForFileSet,  // files a DICOMDIR lists kept their names, so that it still finds them:
                      // the run did right, so this alone is no failure to the exit code
    kUnreadFileSet,   // a folder's DICOMDIR could not be read: the files below it were kept
    kUnreadFile,      // a file could not be read to tell whether it is DICOM
    kNotDicom,        // the files left because they are not DICOM, said once per run: the
                      // run did right, so this alone is no failure to the exit code
  };
  Kind kind = Kind::kRename;
  // The file or folder, as the walk formed it from the path given.
  std::string path;
  // kRename: the path the file was to take.
  std::string new_path;
  // The system's words for what went wrong.
  std::string reason;
  // kKeptForFileSet, kNotDicom: how many files kept their names.
  std::uint64_t files = 0;
};

// What a run could not do: every failure counted, the first ones kept whole.
class RunReport {
 public:
  // Enough for any person to read; a million failures must not cost a million paths.
  static constexpr std::size_t kKeptInFull = 1000;

  void Add(RunFailure failure);
  void Clear() { *this = RunReport(); }

  bool empty() const { return total_ == 0; }
  std::uint64_t total() const { return total_; }
  std::uint64_t count(RunFailure::Kind kind) const { return counts_[static_cast<int>(kind)]; }
  // The first kKeptInFull failures, in the order they happened.
  const std::vector<RunFailure>& kept() const { return kept_; }

 private:
  std::uint64_t total_ = 0;
  std::array<std::uint64_t, 8> counts_{};
  std::vector<RunFailure> kept_;
};

}  // namespace extchanger
