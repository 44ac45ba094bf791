#pragma once

#include <cstdint>
#include <string_view>

namespace extchanger {

// Hears of each rename of an apply pass before it is made, so that it can be taken back later.
// The records of a batch of renames are noted one by one and written together, before the
// first of them is made: WillRename for each, WriteAhead, then the renames.
class RenameJournal {
 public:
  virtual ~RenameJournal() = default;

  // Notes a rename to come. `dir` is the folder's path as the walk formed it, ending with the
  // separator, or empty for a path named on the command line, which may then come whole as
  // `name` and `new_name`. `file_id` is the inode number the listing gave, 0 when unknown.
  virtual void WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                          std::uint64_t file_id) = 0;

  // Writes the records noted since the last call. Returns once they are written (or the journal
  // has stopped), so the renames they describe may follow.
  virtual void WriteAhead() = 0;
};

}  // namespace extchanger
