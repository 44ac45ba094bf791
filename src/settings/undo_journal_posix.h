#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fd_posix.h"
#include "core/rename_journal.h"

namespace extchanger {

// The journals of this many runs that renamed something are kept.
inline constexpr std::size_t kJournalRunsKept = 10;

// ${XDG_STATE_HOME:-$HOME/.local/state}/extchanger; empty when neither variable is set.
std::string DefaultJournalFolder();

// Why the journal stopped: the file or folder, and the system's words.
struct JournalFailure {
  std::string path;
  std::string reason;
};

// The undo journal of one run, written ahead: the records of a batch of renames reach the file
// in one plain write (so a killed process loses nothing) before WriteAhead returns. The folder's
// absolute path is written once per folder; names are bytes.
class UndoJournalWriter : public RenameJournal {
 public:
  explicit UndoJournalWriter(std::string folder);
  // Without Finish, a journal holding renames stays as the journal of an interrupted run.
  ~UndoJournalWriter() override;
  UndoJournalWriter(const UndoJournalWriter&) = delete;
  UndoJournalWriter& operator=(const UndoJournalWriter&) = delete;

  // Creates the journal file (and its folder, private to the user) for a run from `input_ext` to
  // `output_ext`, before the user is asked, so that a journal that cannot be written is known
  // then. On failure the run goes on without one.
  std::optional<JournalFailure> Open(std::string_view input_ext, std::string_view output_ext);

  // Open() for each run in turn, with the failure in words.
  std::string Start(std::string_view input_ext, std::string_view output_ext) override;

  void WillRename(std::string_view dir, std::string_view name, std::string_view new_name,
                  std::uint64_t file_id) override;
  void WriteAhead() override;

  // Writes what is still noted, flushes the journal to the disk and marks it complete, or removes
  // it when it holds no rename; then removes the journals of older runs beyond kJournalRunsKept.
  // The failure in words, if any.
  std::string Finish() override;

  // The first failure after Open: records from then on were dropped. Nullopt while all went well.
  const std::optional<JournalFailure>& failure() const { return failure_; }

 private:
  // The offset of the folder record for `dir`, appending one to the pending bytes if needed.
  std::uint64_t FolderRecordFor(std::string_view dir);
  void Fail(std::string path, int error);
  // Forgets the previous run's journal, so that the writer can serve the next.
  void Reset();
  void Close();

  // A folder already written, as a length of `folder_path_`: the folders on the walk's way down
  // are prefixes of one another, so returning to a parent finds its record again.
  struct WrittenFolder {
    std::size_t length;
    std::uint64_t offset;
  };

  std::string folder_;
  std::string stem_;
  std::string path_;
  UniqueFd fd_;
  std::optional<JournalFailure> failure_;
  std::string current_folder_;  // absolute, with a trailing '/'
  std::uint64_t written_ = 0;   // bytes in the file
  std::uint64_t renames_ = 0;   // written
  std::uint64_t pending_renames_ = 0;
  std::string pending_;
  std::string last_dir_;
  std::uint64_t last_folder_offset_ = 0;
  bool has_folder_ = false;
  std::string folder_path_;
  std::vector<WrittenFolder> written_folders_;
};

}  // namespace extchanger
