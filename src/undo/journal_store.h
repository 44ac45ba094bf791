#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "undo/journal_reader.h"

namespace extchanger {

// Where a journal stands; each state is a suffix of its file name, so a listing tells them apart
// without reading the files, and a change of state is one rename.
enum class JournalState {
  kOpen,         // ".open": a run is writing it (it holds the file's lock), or was killed
  kComplete,     // ".done": the run ended and flushed it
  kInterrupted,  // ".interrupted": a killed run, settled (and on a terminal, announced)
  kTakenBack,    // ".undone": an undo has restored what it could
  kDamaged,      // ".damaged": an undo found it damaged; kept for a look, and passed over
};

// One journal file: "<UTC time>.<nanoseconds>-<process id><suffix>", so names sort by age.
struct JournalName {
  std::string stem;
  JournalState state;

  std::string FileName() const;
};

// The journal a file name names; nullopt for any other file.
std::optional<JournalName> ParseJournalName(std::string_view file_name);

// The process that wrote the journal, from its name; 0 when the name does not say.
long JournalWriterProcess(const JournalName& journal);

// Why JournalStore::OpenLocked opened no journal.
struct OpenFailure {
  // A run (or an undo) that is still going holds the journal.
  bool busy = false;
  // Why the journal is not trusted: another user owns it, or others may write to it. Empty
  // when something else stands in the way.
  std::string untrusted;
};

// One journal file, open and locked: no other run or undo opens it until it is destroyed.
class JournalFile : public JournalSource {
 public:
  // Appends all of `bytes`. False, with `error` in the system's words, when they could not all
  // be written.
  virtual bool Append(std::string_view bytes, std::string* error) = 0;
  // Makes what was appended last through a crash of the system.
  virtual bool Sync(std::string* error) = 0;
  // The system's words for the last read that failed.
  virtual std::string ReadError() const = 0;
};

// The folder that holds the journals, as one platform keeps it: the only part of the journal
// and of the undo that knows the platform's files.
class JournalStore {
 public:
  virtual ~JournalStore() = default;

  // The folder as messages name it; empty when the platform gives none.
  virtual const std::string& folder() const = 0;
  // Why there is no folder, when folder() is empty.
  virtual std::string NoFolderReason() const = 0;
  // A journal's path, for messages.
  virtual std::string PathOf(const JournalName& journal) const = 0;

  // Creates the folder and its missing parents, private to the user. False with `error`, and
  // `untrusted` set when the folder is there but is not to be used: another user owns it, or
  // others may write to it, so its journals could have been written by someone else.
  virtual bool MakeFolder(std::string* error, bool* untrusted) = 0;
  // The journals, oldest first; none when the folder does not exist. Nullopt, with `error`,
  // when it cannot be listed or is not to be used, as for MakeFolder.
  virtual std::optional<std::vector<JournalName>> List(std::string* error) = 0;
  // Opens the journal and takes its lock without waiting. Only a regular file of the user's
  // own that nobody else may write is opened: the folder is outside input, and a link or a
  // pipe put there must neither lead elsewhere nor hang the program. Null when it cannot be
  // opened, with `failure` saying why where the reason matters.
  virtual std::unique_ptr<JournalFile> OpenLocked(const JournalName& journal,
                                                  OpenFailure* failure) = 0;
  // Creates the journal `stem` holding `header`, locked, as an open one. It takes its name
  // only once it is locked and holds the header, so that a listing never takes a run that is
  // just starting for one that was killed before its first rename. Null with `error`.
  virtual std::unique_ptr<JournalFile> Create(const std::string& stem, std::string_view header,
                                              std::string* error) = 0;
  // Gives the journal its new state. False with `error` when it cannot be renamed.
  virtual bool Mark(const JournalName& journal, JournalState state, std::string* error) = 0;
  // Removes the journal; a journal that stays is only one more to prune.
  virtual void Remove(const JournalName& journal) = 0;
  // A stem for a journal started now by this process.
  virtual std::string NewStem() const = 0;

  // How the paths of a run become the absolute ones a journal holds. TakeCurrentFolder is
  // called once per run, before AbsoluteFolder; false with `error` when the current folder
  // cannot be known.
  virtual bool TakeCurrentFolder(std::string* error) = 0;
  // The absolute form of `dir`, a folder's path as the walk formed it (ending with the
  // separator) or empty for the current folder; it ends with the separator.
  virtual std::string AbsoluteFolder(std::string_view dir) const = 0;
  // The length of the folder part of a path named whole, its last separator included; 0 when
  // it names something in the current folder.
  virtual std::size_t FolderPartLength(std::string_view path) const = 0;
  // What identifies the file system of the folder at `absolute_folder` for longer than the
  // number of its device does, which the system may give out anew at each mount (btrfs) or
  // boot (a disk plugged in elsewhere); 0 where the platform or the file system tells none.
  virtual std::uint64_t FileSystemOf(const std::string& absolute_folder) const = 0;
};

// True when the journal has no rename record: a run stopped before its first rename (at the
// confirmation, say) left it.
bool HoldsNoRename(JournalSource& journal);

// Keeps the journals of the `runs_kept` most recent runs that renamed something, finished or
// interrupted, and removes the older ones, and any a run left without a rename. Journals in
// use, and journals that are not trusted, are left alone.
void RemoveOldJournals(JournalStore& store, std::size_t runs_kept);

// Journals of killed runs of which the user has not been told yet, oldest first.
std::vector<JournalName> UnannouncedInterruptedJournals(JournalStore& store);

// Records that the user has been told of this interrupted journal.
void MarkAnnounced(JournalStore& store, const JournalName& journal);

}  // namespace extchanger
