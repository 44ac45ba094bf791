#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files_posix.h"
#include "undo/journal_reader.h"
#include "undo/journal_store.h"

namespace extchanger {

// The journals in a folder of a POSIX file system: each locked with flock, created private to
// the user, published with renameat2(RENAME_NOREPLACE).
class PosixJournalStore : public JournalStore {
 public:
  // `folder` may be empty: no folder could be named (neither XDG_STATE_HOME nor HOME is set).
  explicit PosixJournalStore(std::string folder);

  const std::string& folder() const override { return folder_; }
  std::string NoFolderReason() const override;
  std::string PathOf(const JournalName& journal) const override;
  bool MakeFolder(std::string* error) override;
  std::optional<std::vector<JournalName>> List(std::string* error) override;
  std::unique_ptr<JournalFile> OpenLocked(const JournalName& journal, bool* busy) override;
  std::unique_ptr<JournalFile> Create(const std::string& stem, std::string_view header,
                                      std::string* error) override;
  bool Mark(const JournalName& journal, JournalState state, std::string* error) override;
  void Remove(const JournalName& journal) override;
  std::string NewStem() const override;
  // The current folder is taken once per run: the walk's relative paths start there.
  bool TakeCurrentFolder(std::string* error) override;
  std::string AbsoluteFolder(std::string_view dir) const override;
  std::size_t FolderPartLength(std::string_view path) const override;

 private:
  std::string folder_;
  std::string current_folder_;  // absolute, with a trailing '/'
};

// The journals in `folder`, oldest first; none when the folder does not exist. Nullopt, with
// errno set, when the folder cannot be listed.
std::optional<std::vector<JournalName>> ListJournals(const std::string& folder);

// Gives the journal its new state. False, with errno set, when it cannot be renamed.
bool MarkJournal(const std::string& folder, const JournalName& journal, JournalState state);

// Opens the journal and takes its lock without waiting, as JournalStore::OpenLocked does.
// Invalid, with errno set, when it cannot be opened; EWOULDBLOCK when a run (or an undo) that
// is still going holds it.
UniqueFd OpenJournalLocked(const std::string& folder, const JournalName& journal);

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

// The functions of journal_store.h for the journals in `folder`.
std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder);
void MarkAnnounced(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
