#pragma once

namespace extchanger {

// Renames a file from `old_name` to `new_name`, which differs from it in letter case alone, on
// a file system that takes both for one name: through `temporary`, a name beside the file
// (TemporaryNameFor), since the file system cannot go there directly. Each platform supplies
// its calls, and each returns an empty optional when it did what it was asked, else why not:
// - `announce_steps()` hears that the rename takes steps, before the first, so that each state
//   it passes through can be found again;
// - `rename(from, to)` renames the file between two names the file system tells apart, never
//   replacing another file.
// Returns an empty optional when the file carries the new name, else why not. A file whose
// second step fails goes back to its old name, and the reason returned is the second step's:
// what went wrong on the way back would only hide it.
template <typename Name, typename AnnounceSteps, typename Rename>
auto RenameThroughTemporaryName(const Name& old_name, const Name& temporary, const Name& new_name,
                                AnnounceSteps announce_steps, Rename rename)
    -> decltype(rename(old_name, new_name)) {
  if (auto refused = announce_steps()) return refused;
  if (auto failure = rename(old_name, temporary)) return failure;
  auto failure = rename(temporary, new_name);
  if (failure) rename(temporary, old_name);
  return failure;
}

}  // namespace extchanger
