#pragma once

#include <cstdint>
#include <string_view>

namespace extchanger {

// Hears of each rename of an apply pass before it is made, so that it can be taken back later.
class RenameJournal {
 public:
  virtual ~RenameJournal() = default;

  // `dir` is the folder's path as the walk formed it, ending with the separator, or empty for a
  // path named on the command line, which may then come whole as `name` and `new_name`.
  // `file_id` is the inode number the listing gave, 0 when unknown. Returns once the record is
  // written (or the journal has stopped), so the rename may follow.
  virtual void WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                          std::uint64_t file_id) = 0;
};

}  // namespace extchanger
