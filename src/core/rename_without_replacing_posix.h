#pragma once

#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// What one file system turned out not to offer, remembered across the renames of a run so that
// each goes straight to the call that works there: every refused call is a round trip on a
// network mount.
struct RenameRefusals {
  bool no_replace_flag = false;
  bool hard_links = false;
  // The mount writes a new file to its remote only after the close of its descriptor has
  // returned, and a file renamed onto the new name meanwhile is lost: the claim must be seen
  // written before a file is renamed over it.
  bool late_claims = false;
  // The mount stamps a renamed file with the time of its rename, as it shows once mounted
  // again (fusefat): the file's times are put back after the rename, since an undo knows the
  // file there by its size and time.
  bool renames_take_the_time = false;
  // The file system was asked (AskFileSystem) what its renames cannot be trusted with.
  bool asked = false;

  // Adds what renames made side by side, each with a copy, learnt.
  void Learn(const RenameRefusals& learnt) {
    no_replace_flag = no_replace_flag || learnt.no_replace_flag;
    hard_links = hard_links || learnt.hard_links;
    late_claims = late_claims || learnt.late_claims;
    renames_take_the_time = renames_take_the_time || learnt.renames_take_the_time;
    asked = asked || learnt.asked;
  }
};

// What the mount that `mountinfo` (the text of /proc/self/mountinfo) lists for the device
// `major`:`minor` cannot be trusted with, known from its type:
// - gvfs's FUSE mount (GNOME Files' network shares, "fuse.gvfsd-fuse") takes RENAME_NOREPLACE
//   but keeps it only by a look at the new name before a rename that replaces, on which a file
//   another client makes in between is lost; it has no links either.
// - rclone's mount ("fuse.rclone") has neither the flag nor links, and without its cache of
//   written files it writes the claim of a new name to the remote after its close returned.
// Nothing for any other mount, or a device the text does not list.
RenameRefusals RefusalsOfMount(std::string_view mountinfo, unsigned int major, unsigned int minor);

// Asks the file system of `from` in `dir` (a descriptor, or AT_FDCWD with a path) what its
// renames cannot be trusted with (RefusalsOfMount): a mount that only looks before it renames
// (gvfs) gets the exclusive claim of the new name, which its server makes atomically, in place
// of the flag. Only a FUSE mount costs the read of the mount table. The renames below ask at their
// first call where `refusals` was not asked yet.
void AskFileSystem(int dir, const char* from, RenameRefusals& refusals);

// Renames `from` to `to`, both in the folder `dir` (a descriptor, or AT_FDCWD with paths in one
// folder), never replacing another file. renameat2(RENAME_NOREPLACE) where the file system has
// it; elsewhere a hard link under the new name and the old name removed; where there are no
// links either, the new name claimed by an exclusively created empty file and the file renamed
// over it, once the claim is seen written where the mount writes it late (rclone). A new name that
// the file system takes for the old one (a case-insensitive volume) is reached through a temporary
// name. `steps` (may be null) hears of each rename that takes more than one call before its first.
// `refusals` (may be null) holds what the folder's file system refused before, and learns what it
// refuses now. False with errno set when the file keeps its name.
bool RenameWithoutReplacing(int dir, const char* from, const char* to, RenameSteps* steps,
                            RenameRefusals* refusals = nullptr);

// As RenameWithoutReplacing, for a new name that must be free: when an entry holds `to`, `from`
// itself under another spelling on a case-insensitive volume included, false with errno EEXIST
// and nothing renamed.
bool RenameToFreeName(int dir, const char* from, const char* to, RenameSteps* steps,
                      RenameRefusals* refusals);

}  // namespace extchanger
