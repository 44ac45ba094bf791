#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files_posix.h"
#include "undo/journal_reader.h"

namespace extchanger {

// Where a journal stands; each state is a suffix of its file name, so a listing tells them apart
// without reading the files, and a change of state is one rename.
enum class JournalState {
  kOpen,         // ".open": a run is writing it (it holds the file's lock), or was killed
  kComplete,     // ".done": the run ended and flushed it
  kInterrupted,  // ".interrupted": a killed run, of which the user has been told
  kTakenBack,    // ".undone": an undo has restored what it could
};

// One journal file: "<UTC time>.<nanoseconds>-<process id><suffix>", so names sort by age.
struct JournalName {
  std::string stem;
  JournalState state;

  std::string FileName() const;
};

// The journals in `folder`, oldest first; none when the folder does not exist. Nullopt, with
// errno set, when the folder cannot be listed.
std::optional<std::vector<JournalName>> ListJournals(const std::string& folder);

// Gives the journal its new state. False, with errno set, when it cannot be renamed.
bool MarkJournal(const std::string& folder, const JournalName& journal, JournalState state);

// Opens the journal and takes its lock without waiting. Only a regular file is opened: the
// state folder is outside input, and a link or a FIFO put there must neither lead elsewhere
// nor hang the program. Invalid, with errno set, when it cannot be opened; EWOULDBLOCK when a
// run (or an undo) that is still going holds it.
UniqueFd OpenJournalLocked(const std::string& folder, const JournalName& journal);

// The process that wrote the journal, from its name; 0 when the name does not say.
long JournalWriterProcess(const JournalName& journal);

// A journal file's bytes, read in place.
class FileJournalSource : public JournalSource {
 public:
  explicit FileJournalSource(int fd);
  std::uint64_t size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::size_t length, std::string* out) override;

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// True when the journal, its lock held, has no rename record: a run stopped before its first
// rename (at the confirmation, say) left it.
bool HoldsNoRename(int fd);

// Keeps the journals of the `runs_kept` most recent runs that renamed something, finished or
// interrupted, and removes the older ones, and any a run left without a rename. Journals in
// use are left alone.
void RemoveOldJournals(const std::string& folder, std::size_t runs_kept);

// Journals of killed runs of which the user has not been told yet, oldest first.
std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder);

// Records that the user has been told of this interrupted journal.
void MarkAnnounced(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
