/*
 * Gives the undo its folder operations on POSIX and joins them to the journals kept in a folder.
 * Each folder is opened once, and its names are then reached through that descriptor, so a path
 * swapped midway cannot split one folder's records between two folders. The two entry points build
 * a store and a file system that live for one call.
 */
#include "undo/undo_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/files_posix.h"

namespace extchanger {
namespace {

class PosixUndoFolder : public UndoFolder {
 public:
  explicit PosixUndoFolder(UniqueFd fd) : fd_(std::move(fd)) {}

  NameNow Look(const std::string& name) override {
    NameNow now;
    struct stat info {};
    if (::fstatat(fd_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return now;
    now.identity = IdentityAt(fd_.get(), name.c_str());
    // A symbolic link to an empty file does not count as a placeholder, since the stat describes
    // the link itself and S_ISREG is then false.
    now.empty_file = S_ISREG(info.st_mode) && info.st_size == 0;
    return now;
  }

  bool Remove(const std::string& name, std::string* error) override {
    if (::unlinkat(fd_.get(), name.c_str(), 0) == 0) return true;
    *error = std::strerror(errno);
    return false;
  }

  bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                              std::string* error) override {
    // The qualifier is needed: inside the class the bare name finds this member, not the free
    // function.
    if (extchanger::RenameWithoutReplacing(fd_.get(), from.c_str(), to.c_str(), nullptr)) {
      return true;
    }
    *error = std::strerror(errno);
    return false;
  }

  bool ListsExactly(std::string_view name) override {
    return extchanger::ListsExactly(fd_.get(), name);
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<UndoFolder> PosixUndoFileSystem::OpenFolder(const std::string& path,
                                                            std::string* error) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    *error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixUndoFolder>(std::move(fd));
}

// The same words a rename refused with EEXIST yields, so a dry run and a real undo report a taken
// name alike.
std::string PosixUndoFileSystem::TakenText() const { return std::strerror(EEXIST); }

std::string PosixUndoFileSystem::MissingText() const { return std::strerror(ENOENT); }

UndoResult UndoLastRun(const std::string& folder, bool dry_run, RunView& view, UndoReport& report) {
  PosixJournalStore store(folder);
  PosixUndoFileSystem files;
  return UndoLastRun(store, files, dry_run, view, report);
}

void SettleInterruptedRename(const std::string& folder, const JournalName& journal) {
  PosixJournalStore store(folder);
  PosixUndoFileSystem files;
  SettleInterruptedRename(store, files, journal);
}

}  // namespace extchanger
