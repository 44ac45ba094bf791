#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rename_journal.h"
#include "undo/journal_store.h"

namespace extchanger {

// The journals of this many runs that renamed something are kept.
inline constexpr std::size_t kJournalRunsKept = 10;

// The undo journal of each run, written ahead into a journal of `store`: the records of a batch
// of renames reach the file in one plain write (so a killed process loses nothing) before
// WriteAhead returns. The folder's absolute path is written once per folder; names are bytes.
// WillRename, WriteAhead and WillTakeSteps take turns: renames made side by side announce their
// steps while the walk notes and writes the records of the next.
class JournalWriter : public RenameJournal {
 public:
  // `undo_command` names how the user takes a run back, for the words of a journal that could
  // not be completed.
  JournalWriter(std::unique_ptr<JournalStore> store, std::string undo_command);
  // Without Finish, a journal holding renames stays as the journal of an interrupted run.
  ~JournalWriter() override;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  JournalStore& store() { return *store_; }

  // Creates the journal file (and its folder, private to the user) for a run, after pruning
  // the journals of old runs. The failure in words; empty when the journal is kept.
  std::string Start(std::string_view input_ext, std::string_view output_ext) override;
  std::uint64_t WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                           const FileIdentity& identity, const FileIdentity& folder) override;
  bool WriteAhead(std::string* error) override;
  bool WillTakeSteps(std::uint64_t record, RenameMethod method, std::string* error) override;
  // Writes the end record, flushes the journal to the disk and marks it complete, then prunes
  // the journals of old runs; or removes it when the run renamed nothing. A write that failed
  // earlier stopped the run and was said then: it is not said again.
  std::string Finish(std::uint64_t renamed) override;

  // Whether the last run that finished left a journal of the renames it made, complete or not,
  // so that an undo can take them back.
  bool last_run_undoable() const { return last_run_undoable_; }
  // Whether the last run found the journals' folder not to be used (another user's, or one
  // others may write to) and so kept no journal: unlike a folder that cannot be made, this is
  // something to fail for, as it may be a trap.
  bool folder_untrusted() const { return folder_untrusted_; }

 private:
  // Why no journal can be kept, as Start says it; empty when the journal is kept.
  std::string Open(std::string_view input_ext, std::string_view output_ext);
  // The offset of the folder record for `dir`, the folder `folder`, appending one to the
  // pending bytes if needed.
  std::uint64_t FolderRecordFor(std::string_view dir, const FileIdentity& folder);
  // WriteAhead, for a caller that holds `lock_`.
  bool WritePending(std::string* error);
  // Remembers the first failure after Open: the run stops at it.
  void Fail(std::string reason);
  // Forgets the previous run's journal, so that the writer can serve the next.
  void Reset();
  void Close(bool keep);

  // A folder record written, which the renames in that folder refer to.
  struct WrittenFolder {
    std::uint64_t offset;
    FileIdentity identity;
  };
  // Folder records remembered at most: the walk returns to a parent after its sub-folders, and
  // renames made side by side end in folders in turn, so each refers to a record written before.
  static constexpr std::size_t kFoldersRemembered = 4096;

  std::unique_ptr<JournalStore> store_;
  std::string undo_command_;
  // Held by the calls that note or write records, which the renaming threads make too.
  std::mutex lock_;
  JournalName journal_{std::string(), JournalState::kOpen};
  std::unique_ptr<JournalFile> file_;
  std::optional<std::string> failure_;
  std::uint64_t written_ = 0;  // bytes in the file
  std::uint64_t records_ = 0;  // rename records noted
  std::string pending_;
  std::string last_dir_;
  std::uint64_t last_folder_offset_ = 0;
  FileIdentity last_folder_;
  bool has_folder_ = false;
  // By absolute path.
  std::unordered_map<std::string, WrittenFolder> written_folders_;
  // Each device's file system, as the store identifies it.
  std::map<std::uint64_t, std::uint64_t> file_systems_;
  bool last_run_undoable_ = false;
  bool folder_untrusted_ = false;
};

}  // namespace extchanger
