#pragma once

#include <sys/vfs.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/files_posix.h"
#include "undo/journal_store.h"

namespace extchanger {

// The journals in a folder of a POSIX file system: each locked with flock, created private to
// the user, published with renameat2(RENAME_NOREPLACE). The folder is opened once and used
// only while it is the user's own and nobody else may write to it, and so is each journal:
// anyone who could write there could write a journal whose undo renames the user's files.
// Every journal is then reached relative to that folder, so the folder checked is the folder
// used.
class PosixJournalStore : public JournalStore {
 public:
  // `folder` may be empty: no folder could be named (neither XDG_STATE_HOME nor HOME is set).
  explicit PosixJournalStore(std::string folder);

  const std::string& folder() const override { return folder_; }
  std::string NoFolderReason() const override;
  std::string PathOf(const JournalName& journal) const override;
  bool MakeFolder(std::string* error, bool* untrusted) override;
  std::optional<std::vector<JournalName>> List(std::string* error) override;
  std::unique_ptr<JournalFile> OpenLocked(const JournalName& journal,
                                          OpenFailure* failure) override;
  std::unique_ptr<JournalFile> Create(const std::string& stem, std::string_view header,
                                      std::string* error) override;
  bool Mark(const JournalName& journal, JournalState state, std::string* error) override;
  void Remove(const JournalName& journal) override;
  std::string NewStem() const override;
  // The current folder is taken once per run: the walk's relative paths start there.
  bool TakeCurrentFolder(std::string* error) override;
  std::string AbsoluteFolder(std::string_view dir) const override;
  std::size_t FolderPartLength(std::string_view path) const override;
  // statfs's f_fsid: drawn from the file system's UUID on ext4, btrfs and f2fs.
  std::uint64_t FileSystemOf(const std::string& absolute_folder) const override;

 private:
  // Opens the folder the first time it is needed. False with `error` when it cannot be
  // opened (errno then tells why) or, with `untrusted` set, when it is not to be used.
  bool OpenFolder(std::string* error, bool* untrusted);

  std::string folder_;
  UniqueFd folder_fd_;
  std::string current_folder_;  // absolute, with a trailing '/'
};

// The id that statfs gives the file system it describes in `info`, as folder records hold it.
std::uint64_t FileSystemId(const struct statfs& info);

// The functions of journal_store.h for the journals in `folder`.
std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder);
void MarkAnnounced(const std::string& folder, const JournalName& journal);

}  // namespace extchanger
