#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd_posix.h"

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

// Opens the journal and takes its lock without waiting. Invalid when it cannot be opened or a
// run that is still going holds it.
UniqueFd OpenJournalLocked(const std::string& folder, const JournalName& journal);

// One rename record, with the path of its folder (absolute, ending with '/').
struct RenameRecord {
  std::string_view folder;
  std::uint64_t folder_offset;
  std::string_view name;
  std::string_view new_name;
  std::uint64_t inode;
};

// Reads one journal. A journal cut short (a killed run, a failed write) reads as the records
// before the cut.
class JournalReader {
 public:
  explicit JournalReader(int fd) : fd_(fd) {}

  // Reads forward through the records, checking each; `count_all` false stops at the first
  // rename. False when the file is not a journal or cannot be read.
  bool Scan(bool count_all = true);
  std::uint64_t rename_count() const { return rename_count_; }
  const std::string& input_ext() const { return input_ext_; }
  const std::string& output_ext() const { return output_ext_; }

  // Calls `visit` for each rename record found by Scan, from the last to the first. False when
  // the journal turns out damaged or cannot be read; the records visited before stay visited.
  bool ForEachRenameBackward(const std::function<void(const RenameRecord&)>& visit);

 private:
  // The file's bytes [begin, end), valid until the next call; nullopt when the file ends sooner
  // or cannot be read. The window is read ahead in the direction the caller goes.
  std::optional<std::string_view> Bytes(std::uint64_t begin, std::uint64_t end, bool backward);
  // The whole record starting at `begin` (forward) or ending at `end` (backward).
  std::optional<std::string_view> RecordFrom(std::uint64_t begin);
  std::optional<std::string_view> RecordBefore(std::uint64_t end);
  bool LoadFolder(std::uint64_t offset);

  int fd_;
  std::uint64_t file_size_ = 0;
  std::string window_;
  std::uint64_t window_begin_ = 0;
  std::uint64_t records_begin_ = 0;  // after the pair record
  std::uint64_t records_end_ = 0;    // after the last whole record
  std::uint64_t rename_count_ = 0;
  std::string input_ext_;
  std::string output_ext_;
  std::string folder_;
  std::optional<std::uint64_t> folder_offset_;
  std::string name_;
  std::string new_name_;
};

// True when the journal, its lock held, has no rename record: a run stopped before its first
// rename (at the confirmation, say) left it.
bool HoldsNoRename(int fd);

// Keeps the journals of the `runs_kept` most recent runs that renamed something and removes
// the older ones, and any a run left without a rename. Journals in use are left alone.
void RemoveOldJournals(const std::string& folder, std::size_t runs_kept);

// Journals of killed runs of which the user has not been told yet, oldest first.
std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder);

// Records that the user has been told of this interrupted journal.
void MarkAnnounced(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
