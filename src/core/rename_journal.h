#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace extchanger {

// Hears of each rename of an apply pass before it is made, so that it can be taken back later.
// The records of a batch of renames are noted one by one and written together, before the
// first of them is made: WillRename for each, WriteAhead, then the renames.
class RenameJournal {
 public:
  virtual ~RenameJournal() = default;

  // Starts the journal of a run from `input_ext` to `output_ext`, before the user is asked, so
  // that a journal that cannot be kept is known while the run can still be cancelled. Empty
  // when it is kept; otherwise what stands in the way, and the run goes on without it.
  virtual std::string Start(std::string_view input_ext, std::string_view output_ext) = 0;

  // Notes a rename to come. `dir` is the folder's path as the walk formed it, ending with the
  // separator, or empty for a path named on the command line, which may then come whole as
  // `name` and `new_name`. `file_id` is the inode number the listing gave, 0 when unknown.
  virtual void WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                          std::uint64_t file_id) = 0;

  // Writes the records noted since the last call. Returns once they are written (or the journal
  // has stopped), so the renames they describe may follow.
  virtual void WriteAhead() = 0;

  // Ends the run's journal, confirmed or not. Empty when it holds every rename that was made (or
  // there was no journal to end); otherwise why it does not.
  virtual std::string Finish() = 0;
};

}  // namespace extchanger
