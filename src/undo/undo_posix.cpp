#include "undo/undo_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "core/rename_without_replacing_posix.h"

namespace extchanger {
namespace {

constexpr int kWayOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// The folders kept open on the way: enough for any tree's records to find their neighbours,
// few enough to leave descriptors to spare however deep the tree.
constexpr std::size_t kStepsKept = 64;

std::int64_t Nanoseconds(const statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Holds `lock` from the first call of a rename of several calls until the rename is done (this
// object's end), so that of renames made side by side only one is ever half done.
class OneRenameInSteps : public RenameSteps {
 public:
  explicit OneRenameInSteps(std::mutex& lock) : held_(lock, std::defer_lock) {}
  bool WillTakeSteps(RenameMethod /*method*/, std::string* /*error*/) override {
    if (!held_.owns_lock()) held_.lock();
    return true;
  }

 private:
  std::unique_lock<std::mutex> held_;
};

class PosixUndoFolder : public UndoFolder {
 public:
  // `device` is the folder's device now, `recorded_device` as the journal has it.
  PosixUndoFolder(std::shared_ptr<const UniqueFd> fd, FileNumbers numbers, std::uint64_t device,
                  std::uint64_t recorded_device, RenameRefusals& refusals,
                  PosixUndoFileSystem::RenameLocks& locks)
      : fd_(std::move(fd)),
        numbers_(numbers),
        device_(device),
        recorded_device_(recorded_device),
        refusals_(refusals),
        locks_(locks) {}

  // One statx gives what the run recorded and, where the file system keeps it, the birth time.
  NameNow Look(const std::string& name) override {
    NameNow now;
    struct statx info {};
    if (::statx(fd_->get(), name.c_str(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_NLINK,
                &info) != 0) {
      return now;
    }
    now.identity =
        FileIdentity{info.stx_ino, info.stx_size, Nanoseconds(info.stx_mtime), true,
                     static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor))};
    now.empty_file = S_ISREG(info.stx_mode) && info.stx_size == 0;
    now.folder = S_ISDIR(info.stx_mode);
    if ((info.stx_mask & STATX_BTIME) != 0) now.birth_ns = Nanoseconds(info.stx_btime);
    if ((info.stx_mask & STATX_NLINK) != 0) now.links = info.stx_nlink;
    return now;
  }

  FileNumbers numbers() const override { return numbers_; }

  // The folder's files lie on its device.
  std::uint64_t RecordedDevice(std::uint64_t device) const override {
    return device == device_ ? recorded_device_ : device;
  }

  bool Remove(const std::string& name, std::string* error) override {
    if (::unlinkat(fd_->get(), name.c_str(), 0) == 0) return true;
    *error = std::strerror(errno);
    return false;
  }

  bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                              std::string* error) override {
    if (Renamed(extchanger::RenameWithoutReplacing, from, to)) return true;
    *error = std::strerror(errno);
    return false;
  }

  bool RenameToFreeName(const std::string& from, const std::string& to, bool* taken,
                        std::string* error) override {
    if (Renamed(extchanger::RenameToFreeName, from, to)) return true;
    *taken = errno == EEXIST;
    *error = std::strerror(errno);
    return false;
  }

  bool ListsExactly(std::string_view name) override {
    return extchanger::ListsExactly(fd_->get(), name);
  }

  bool ReadyForConcurrentRenames() const override { return numbers_ == FileNumbers::kPerMount; }

 private:
  // `rename` (RenameWithoutReplacing or RenameToFreeName) from `from` to `to`, errno set when
  // false. Renames made side by side each learn from a copy of what the file system refused,
  // and add what they learnt.
  template <typename Rename>
  bool Renamed(Rename rename, const std::string& from, const std::string& to) {
    RenameRefusals refusals;
    {
      const std::lock_guard<std::mutex> held(locks_.refusals);
      refusals = refusals_;
    }
    OneRenameInSteps steps(locks_.steps);
    const bool renamed = rename(fd_->get(), from.c_str(), to.c_str(), &steps, &refusals);
    const int error = errno;
    {
      const std::lock_guard<std::mutex> held(locks_.refusals);
      refusals_.Learn(refusals);
    }
    errno = error;
    return renamed;
  }

  // The way's descriptor, shared: the folder needs no copy of its own.
  std::shared_ptr<const UniqueFd> fd_;
  FileNumbers numbers_;
  std::uint64_t device_;
  std::uint64_t recorded_device_;
  RenameRefusals& refusals_;
  PosixUndoFileSystem::RenameLocks& locks_;
};

// A folder that is gone, or is a file now, will not come back by trying again.
bool IsGone(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

std::optional<PosixUndoFileSystem::Step> PosixUndoFileSystem::StepInto(const Step& from,
                                                                       const std::string& name,
                                                                       std::size_t end) {
  bool through_link = from.through_link;
  int fd = ::openat(from.fd->get(), name.c_str(), kWayOpenFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ENOTDIR) {
    // A link, as a path the user named may hold: followed, and the folder it leads to must
    // then prove itself by its device and inode.
    fd = ::openat(from.fd->get(), name.c_str(), kWayOpenFlags);
    through_link = true;
  }
  if (fd < 0) return std::nullopt;
  return Step{end, std::make_shared<const UniqueFd>(fd), through_link};
}

void PosixUndoFileSystem::Keep(Step step) {
  way_.push_back(std::move(step));
  if (way_.size() > kStepsKept) way_.erase(way_.begin());
}

bool PosixUndoFileSystem::Reach(std::string_view path) {
  while (!way_.empty() && (way_.back().end > path.size() ||
                           path.compare(0, way_.back().end, way_path_, 0, way_.back().end) != 0)) {
    way_.pop_back();
  }
  way_path_.assign(path);
  if (way_.empty()) {
    auto root = std::make_shared<const UniqueFd>(::open("/", kWayOpenFlags));
    if (!root->valid()) return false;
    way_.push_back(Step{1, std::move(root), false});
  }
  for (std::size_t begin = way_.back().end; begin < path.size();) {
    const std::size_t separator = path.find('/', begin);
    const std::string name(path.substr(begin, separator - begin));
    begin = separator + 1;
    if (name.empty()) continue;
    std::optional<Step> step = StepInto(way_.back(), name, begin);
    if (!step) return false;
    Keep(std::move(*step));
  }
  return true;
}

PosixUndoFileSystem::FileSystemFacts* PosixUndoFileSystem::FactsOf(int fd, std::uint64_t device) {
  const auto known = file_systems_.find(device);
  if (known != file_systems_.end()) return &known->second;
  struct statfs file_system {};
  if (::fstatfs(fd, &file_system) != 0) return nullptr;
  FileSystemFacts& facts =
      file_systems_
          .emplace(device, FileSystemFacts{IsLocalFileSystem(file_system),
                                           FileSystemId(file_system), RenameRefusals{}})
          .first->second;
  // Asked here, once, and not by the first renames made side by side, each with its copy.
  AskFileSystem(fd, ".", facts.refusals);
  return &facts;
}

std::unique_ptr<UndoFolder> PosixUndoFileSystem::OpenFolder(const RecordedFolder& folder,
                                                            UndoTrouble* trouble) {
  const auto fail = [&] {
    trouble->reason = std::strerror(errno);
    trouble->may_pass = !IsGone(errno);
    return nullptr;
  };
  // The way to the folder's parent is shared by the folders opened; the folder itself is
  // opened outside the lock, so that on a share folders open side by side.
  const std::string_view path = folder.path;
  const std::size_t name_begin =
      path.size() < 2 ? path.size() : path.rfind('/', path.size() - 2) + 1;
  std::unique_lock<std::mutex> held(way_lock_);
  if (!Reach(path.substr(0, name_begin))) return fail();
  std::optional<Step> reached = way_.back();
  if (name_begin < path.size()) {
    const Step parent = *reached;
    held.unlock();
    reached = StepInto(parent, std::string(path.substr(name_begin, path.size() - 1 - name_begin)),
                       path.size());
    held.lock();
    if (!reached) return fail();
    // Kept for the folders below it, unless another folder was opened from elsewhere meanwhile.
    if (way_.back().end == parent.end && way_.back().fd == parent.fd) {
      way_path_.assign(path);
      Keep(*reached);
    }
  }
  struct stat info {};
  FileSystemFacts* facts = nullptr;
  if (::fstat(reached->fd->get(), &info) != 0 ||
      (facts = FactsOf(reached->fd->get(), static_cast<std::uint64_t>(info.st_dev))) == nullptr) {
    return fail();
  }
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  std::uint64_t recorded_device = device;
  if (folder.identity) {
    recorded_device = folder.identity->device;
    // The system may number a device anew at each mount or boot; its file system's id stays.
    const bool same_device =
        device == recorded_device || (folder.file_system != 0 && facts->id == folder.file_system);
    const bool same_folder =
        same_device && static_cast<std::uint64_t>(info.st_ino) == folder.identity->inode;
    // Where numbers last, another number is another folder. Elsewhere a new mount may have
    // numbered it anew: a path that follows no link is then what is left to go by, and the
    // files in it must show the size and time they had.
    if (!same_folder && (facts->local || reached->through_link)) {
      trouble->reason = "its folder is not the one it was renamed in";
      trouble->may_pass = false;
      return nullptr;
    }
  }
  return std::make_unique<PosixUndoFolder>(
      reached->fd, facts->local ? FileNumbers::kLasting : FileNumbers::kPerMount, device,
      recorded_device, facts->refusals, rename_locks_);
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
