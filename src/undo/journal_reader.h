#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_system.h"
#include "undo/journal_format.h"

namespace extchanger {

// Where a journal's bytes come from: its file, or memory.
class JournalSource {
 public:
  virtual ~JournalSource() = default;
  virtual std::uint64_t size() const = 0;
  // Puts up to `length` bytes from `offset` into `out`, fewer where the source ends. False when
  // they cannot be read.
  virtual bool ReadAt(std::uint64_t offset, std::size_t length, std::string* out) = 0;
};

class MemoryJournalSource : public JournalSource {
 public:
  explicit MemoryJournalSource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, std::size_t length, std::string* out) override;

 private:
  std::string_view bytes_;
};

// One rename as an undo takes it back. `steps` is set for a rename a run can have been stopped
// in the middle of: the last in its folder that took more than one call.
struct JournalRename {
  std::string_view folder;  // absolute, ending with the separator
  // The folder's device and inode as the run opened it, and its file system's id; nullopt and
  // 0 in a journal of format 2.
  std::optional<FileIdentity> folder_identity;
  std::uint64_t folder_file_system = 0;
  std::string_view name;
  std::string_view new_name;
  FileIdentity identity;
  std::optional<RenameMethod> steps;
  // Where the record starts in the journal, for an undo's mark that it is done with it.
  std::uint64_t offset = 0;
};

// Reads one journal and trusts only records that check. Damage costs the damaged records and
// nothing else: reading finds the next whole record after it.
class JournalReader {
 public:
  explicit JournalReader(JournalSource& source) : source_(source) {}

  // Reads every record. `complete`: the run ended and flushed the journal, so a record cut
  // short at its end is damage rather than the mark of a run that was stopped. False when the
  // source is no journal at all or cannot be read.
  bool Scan(bool complete);

  const std::string& input_ext() const { return input_ext_; }
  const std::string& output_ext() const { return output_ext_; }
  // When the run started, in ns since 1970 on the system clock; nullopt in format 2.
  std::optional<std::int64_t> run_start_ns() const { return run_start_ns_; }
  // Rename records that check and that no undo is done with yet.
  std::uint64_t rename_count() const { return renames_.size() - undone_.size(); }
  // Files left to take back: what the run's end record says it renamed, or its records when it
  // has none; once an undo has left part of it for later, the records left.
  std::uint64_t renamed_count() const {
    return undone_.empty() ? made_.value_or(renames_.size()) : rename_count();
  }
  // The paths of the folders the run renamed in, in the order it first did.
  std::vector<std::string_view> folder_paths() const;
  // Records that could not be read, at least one for each damaged stretch.
  std::uint64_t damaged_count() const { return damaged_; }

  // Calls `visit` for each rename that checks and that no undo is done with, from the last to
  // the first. False when the source cannot be read again; the records visited before stay
  // visited.
  bool ForEachRenameBackward(const std::function<void(const JournalRename&)>& visit);

 private:
  // The source's bytes [begin, end), valid until the next call; nullopt when the source ends
  // sooner or cannot be read.
  std::optional<std::string_view> Bytes(std::uint64_t begin, std::uint64_t end);
  // The record that starts at `begin` when it checks.
  std::optional<std::string_view> RecordAt(std::uint64_t begin);
  // Whether the bytes from `begin` to the end are a record that a stopped run cut short.
  bool IsCutShort(std::uint64_t begin);
  // Where the next record that checks starts after damage at `begin`; the end when none does.
  std::uint64_t NextRecordAfter(std::uint64_t begin);
  void Take(const JournalRecord& record, std::uint64_t offset);

  // A folder record's path, identity (nullopt in format 2) and file system.
  struct Folder {
    std::string path;
    std::optional<FileIdentity> identity;
    std::uint64_t file_system = 0;
  };

  JournalSource& source_;
  JournalFormat format_ = JournalFormat::kFormat3;
  std::uint64_t size_ = 0;
  std::string window_;
  std::uint64_t window_begin_ = 0;
  bool backward_ = false;
  // Bytes checksummed while looking for a record after damage; bounded so that no crafted
  // file keeps the reader busy for long.
  std::uint64_t search_budget_ = 0;
  // Whether the budget ended a search before it reached the end.
  bool search_ran_out_ = false;

  std::string input_ext_;
  std::string output_ext_;
  std::optional<std::int64_t> run_start_ns_;
  std::map<std::uint64_t, Folder> folders_;
  std::vector<std::uint64_t> renames_;         // offsets, ascending
  std::vector<std::uint64_t> rename_folders_;  // the offset of each one's folder record
  std::set<std::uint64_t> undone_;             // offsets of renames an undo is done with
  // Each folder's last rename that took more than one call, by the folder's path: a run makes
  // the renames of a folder one after another, so that is the only one of the folder a stopped
  // run can have left half done.
  std::map<std::string, std::pair<std::uint64_t, RenameMethod>> last_steps_;
  bool complete_ = false;  // as Scan was told
  std::optional<std::uint64_t> records_written_;
  std::optional<std::uint64_t> made_;
  std::uint64_t damaged_ = 0;
};

}  // namespace extchanger
