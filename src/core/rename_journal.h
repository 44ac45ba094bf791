#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// Hears of each rename of an apply pass before it is made, so that it can be taken back later.
// The records of a batch of renames are noted one by one and written together, before the
// first of them is made: WillRename for each, WriteAhead, then the renames. A rename that takes
// more than one call is written once more, on its own, before its first call. Renames made side
// by side call WillTakeSteps from their own threads while the walk goes on with WillRename and
// WriteAhead: a journal takes these calls one at a time.
class RenameJournal {
 public:
  virtual ~RenameJournal() = default;

  // Starts the journal of a run from `input_ext` to `output_ext`, before the user is asked, so
  // that a journal that cannot be kept is known while the run can still be cancelled. Empty
  // when it is kept; otherwise what stands in the way, and the run goes on without it.
  virtual std::string Start(std::string_view input_ext, std::string_view output_ext) = 0;

  // Notes a rename to come and returns its record, for WillTakeSteps. `dir` is the folder's
  // path as the walk formed it, ending with the separator, or empty for a path named on the
  // command line, which may then come whole as `name` and `new_name`. `folder` identifies the
  // folder that holds the file, as the walk opened it (all zero where it is not known), and
  // `identity` the file.
  virtual std::uint64_t WillRename(std::string_view dir, std::string_view name,
                                   std::string_view new_name, const FileIdentity& identity,
                                   const FileIdentity& folder) = 0;

  // Writes the records noted since the last call. True once they are written, so that the
  // renames they describe may follow; false, with `error` set, when they could not be: those
  // renames must not be made.
  virtual bool WriteAhead(std::string* error) = 0;

  // Writes that the rename of `record` is about to take more than one call, as WriteAhead does.
  virtual bool WillTakeSteps(std::uint64_t record, RenameMethod method, std::string* error) = 0;

  // Ends the run's journal, confirmed or not, after `renamed` files took their new names. Empty
  // when it holds every rename that was made (or there was no journal to end); otherwise why
  // it does not.
  virtual std::string Finish(std::uint64_t renamed) = 0;
};

}  // namespace extchanger
