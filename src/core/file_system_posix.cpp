// The file system through POSIX calls, in four parts:
// - RenameCheckedAt, a rename that looks afterwards at what it renamed, for folders that another
//   user may change (the rename itself is rename_without_replacing_posix.cpp's);
// - PosixFileSystem::Impl, what the walk's open folders share: the pool that lends their
//   descriptors when the process runs out (descriptor_pool_posix.h), the loop guard's descent
//   path of folder identities, the listing buffers, and which devices hold local file systems;
// - PosixFolder, one open folder: its getdents64 listing; its children, their directory test,
//   subfolders entered with or without the loop check, identities and renames; and its
//   descriptor lent to the pool and taken back, through a child's ".." on the way up;
// - PosixFileSystem, for the paths the caller names.

#include "core/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/descriptor_pool_posix.h"
#include "core/files_posix.h"
#include "core/listing_prefetch_posix.h"
#include "core/rename_without_replacing_posix.h"
#include "core/text_catalog.h"

namespace extchanger {
namespace {

// Large enough that a folder of a hundred thousand entries takes a few dozen calls.
constexpr std::size_t kListingBufferSize = 64 * 1024;
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

using FileId = std::pair<dev_t, ino_t>;

// The system's words for the error of the call that just failed.
void SetError(std::string* error) { *error = std::strerror(errno); }

// Reads up to `most` bytes of the open file `fd` into `bytes`.
bool ReadUpTo(int fd, std::size_t most, std::string* bytes, std::string* error) {
  constexpr std::size_t kChunk = 64 * 1024;
  while (bytes->size() < most) {
    const std::size_t had = bytes->size();
    bytes->resize(had + std::min(kChunk, most - had));
    const ssize_t got =
        RetryOnEintr([&] { return read(fd, bytes->data() + had, bytes->size() - had); });
    if (got < 0) {
      SetError(error);
      return false;
    }
    bytes->resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return true;
}

// The folder part of a path the caller named, its last separator included; "." for a name in
// the working folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

const char* NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Renames `from` to `to` in `dir`, never replacing, and checks what the call renamed. The
// listing and the rename are two calls: in between, another program may put a folder, or
// another file, under the old name. Such an entry is given its name back, for a folder never
// changes its name and no file but the one listed is renamed. `expected_inode` is the inode the
// file must have, 0 where none is known.
bool RenameCheckedAt(int dir, const char* from, const char* to, std::uint64_t expected_inode,
                     RenameSteps* steps, RenameRefusals* refusals, std::string* error) {
  if (!RenameWithoutReplacing(dir, from, to, steps, refusals)) {
    SetError(error);
    return false;
  }
  struct stat info {};
  // Whatever took the name is no longer there to be checked, nor to be given a name back.
  if (::fstatat(dir, to, &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  const bool folder = S_ISDIR(info.st_mode);
  if (!folder && (expected_inode == 0 || info.st_ino == expected_inode)) return true;
  const bool named_back = RenameWithoutReplacing(dir, to, from, nullptr, refusals);
  if (folder) {
    *error = named_back ? Localized(
                              "a folder was put in its place as it was being renamed; it has its "
                              "name back")
                        : Localized(
                              "a folder was put in its place as it was being renamed, and it now "
                              "has the new name");
  } else {
    *error = named_back ? Localized(
                              "another file was put in its place as it was being renamed; "
                              "it has its name back")
                        : Localized(
                              "another file was put in its place as it was being renamed, "
                              "and it now has the new name");
  }
  return false;
}

}  // namespace

class PosixFolder;

// What the walk's open folders share: the descent path for the loop guard, the pool of the
// descriptors they hold, and the big listing buffers they pass to one another.
class PosixFileSystem::Impl {
 public:
  DescriptorPool<PosixFolder> descriptors;
  // The identities of the open folders that have been identified; `unidentified` counts the
  // others, which are identified when a loop check needs them.
  std::set<FileId> descent_path;
  std::size_t unidentified = 0;
  std::vector<std::unique_ptr<char[]>> spare_buffers;
  // Per device: whether it holds a local file system.
  std::map<dev_t, bool> local_devices;
  // Per device: the calls its file system refused, which its next renames do without.
  std::map<dev_t, RenameRefusals> refusals;
  // Held for the refusals by renames made side by side, in folders that are not local.
  std::mutex refusals_lock;
  // The listings of folders that are not local, read ahead of the walk.
  ListingPrefetch prefetch{ReadWholeListing};
  // Whether the system has openat2, which can refuse to cross a mount point.
  bool has_openat2 = true;
  // The user the walk runs as, who owns the folders no other user may change.
  const uid_t user = geteuid();

  // `folder_fd` is a folder on `device`.
  bool IsLocal(dev_t device, int folder_fd) {
    const auto known = local_devices.find(device);
    if (known != local_devices.end()) return known->second;
    return local_devices.emplace(device, IsLocalFileSystem(folder_fd)).first->second;
  }
  // As IsLocal, for the folder at `folder_path`, which is opened only the first time its
  // device is met.
  bool IsLocalAt(dev_t device, const std::string& folder_path) {
    const auto known = local_devices.find(device);
    if (known != local_devices.end()) return known->second;
    const UniqueFd folder(open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() && IsLocal(device, folder.get());
  }

  // Identifies every open folder, so that a loop check sees the whole way down.
  void IdentifyOpenFolders();

  // Opens the folder `name` inside `parent_fd` unless that crosses a mount point: then, and
  // where the system cannot tell, -1 with errno EXDEV.
  int OpenOnSameMount(int parent_fd, const char* name);

  std::unique_ptr<char[]> TakeBuffer() {
    if (spare_buffers.empty()) return std::make_unique_for_overwrite<char[]>(kListingBufferSize);
    std::unique_ptr<char[]> buffer = std::move(spare_buffers.back());
    spare_buffers.pop_back();
    return buffer;
  }
  void GiveBackBuffer(std::unique_ptr<char[]> buffer) {
    spare_buffers.push_back(std::move(buffer));
  }
};

// One open folder, listed with getdents64 into a buffer. Reported names point into the buffer.
class PosixFolder : public Folder {
 public:
  // `location` is the name inside `parent`, or the whole directory path for a folder the
  // caller named (parent null).
  // `info` is the folder's fstat when it was taken (null: not yet); `local` whether it lies on
  // a local file system.
  PosixFolder(PosixFileSystem::Impl& fs, PosixFolder* parent, std::string location, UniqueFd fd,
              const struct stat* info, bool local)
      : fs_(fs),
        parent_(parent),
        location_(std::move(location)),
        fd_(std::move(fd)),
        local_(local) {
    if (info != nullptr) {
      TakeIdentity(*info);
    } else {
      ++fs_.unidentified;
    }
    fs_.descriptors.Add(this);
  }

  ~PosixFolder() override {
    if (!local_) fs_.prefetch.Forget(this);
    if (fd_.valid()) {
      // The walk goes on in the parent. When the parent gave up its descriptor, this folder's
      // ".." gives it back in one call; reopening it from its nearest open ancestor would cost
      // a call per parked level, at every level on the way up.
      if (parent_ != nullptr && !parent_->HasDescriptor()) parent_->ReopenThroughChild(fd_.get());
      if (local_) {
        fd_.reset();
      } else {
        fs_.prefetch.CloseLater(std::move(fd_));
      }
    }
    if (buffer_capacity_ == kListingBufferSize) fs_.GiveBackBuffer(std::move(buffer_));
    if (id_) {
      fs_.descent_path.erase(*id_);
    } else {
      --fs_.unidentified;
    }
    fs_.descriptors.Remove(this);
  }

  // Opens a folder and applies the loop guard; null when it cannot be listed (then `error`
  // says why) or is already open above (a loop, passed over on purpose).
  static std::unique_ptr<Folder> Open(PosixFileSystem::Impl& fs, PosixFolder* parent,
                                      std::string location, UniqueFd fd, std::string* error) {
    if (!fd.valid()) {
      SetError(error);
      return nullptr;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
      SetError(error);
      return nullptr;
    }
    return Admit(fs, parent, std::move(location), std::move(fd), info);
  }

  // As Open, for a folder whose listing was read ahead: the walk goes on in what was read.
  static std::unique_ptr<Folder> OpenListed(PosixFileSystem::Impl& fs, PosixFolder* parent,
                                            std::string location,
                                            ListingPrefetch::Listing listing) {
    std::unique_ptr<PosixFolder> folder =
        Admit(fs, parent, std::move(location), std::move(listing.fd), listing.info);
    if (folder) folder->TakeListing(listing.records);
    return folder;
  }

  bool Next(DirEntry* entry) override {
    if (position_ == end_ && !Refill()) return false;
    const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + position_);
    position_ += record->d_reclen;
    entry->name = std::string_view(record->d_name);
    entry->attributes = 0;
    entry->file_id = record->d_ino;
    switch (record->d_type) {
      case DT_DIR:
        entry->kind = EntryKind::kFolder;
        break;
      case DT_UNKNOWN:
        entry->kind = EntryKind::kUnknown;
        break;
      default:
        entry->kind = EntryKind::kNotFolder;
        break;
    }
    return true;
  }

  std::string ListingError() const override { return listing_error_; }

  // A parked folder still reports the entries left in its buffer, so every call that needs
  // its descriptor takes it back first.
  bool IsFolder(const DirEntry& entry, const std::string& path) override {
    if (entry.kind != EntryKind::kUnknown) return entry.kind == EntryKind::kFolder;
    struct stat info {};
    return Reopen() &&
           fstatat(fd_.get(), NameIn(path, entry.name.size()), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode);
  }

  std::unique_ptr<Folder> OpenSubfolder(const DirEntry& entry, const std::string&,
                                        std::string* error) override {
    if (!Reopen()) {
      *error = listing_error_;
      return nullptr;
    }
    std::string name(entry.name);
    std::unique_ptr<Folder> child;
    // On the same mount of a local file system a folder cannot be one of its ancestors: it is
    // entered unchecked, sparing a call per folder. A mount point may bring an ancestor back.
    UniqueFd fd;
    if (local_) {
      fd = fs_.descriptors.OpenWithDescriptorsFreed(
          this, [&] { return fs_.OpenOnSameMount(fd_.get(), name.c_str()); });
      if (!fd.valid() && errno != EXDEV) {
        SetError(error);
        return nullptr;
      }
    }
    std::unique_ptr<ListingPrefetch::Listing> listing;
    if (!local_) listing = fs_.prefetch.Take(this, name);
    if (fd.valid()) {
      child =
          std::make_unique<PosixFolder>(fs_, this, std::move(name), std::move(fd), nullptr, true);
    } else if (listing) {
      child = OpenListed(fs_, this, std::move(name), std::move(*listing));
    } else {
      // O_NOFOLLOW: a folder replaced by a link since it was listed is not entered.
      fd = fs_.descriptors.OpenWithDescriptorsFreed(
          this, [&] { return openat(fd_.get(), name.c_str(), kFolderOpenFlags | O_NOFOLLOW); });
      child = Open(fs_, this, std::move(name), std::move(fd), error);
    }
    if (child) KeepOnlyRemainder();
    return child;
  }

  FileIdentity Identity() override {
    if (!Identify()) return FileIdentity{};
    return FileIdentity{static_cast<std::uint64_t>(id_->second), 0, 0, false,
                        static_cast<std::uint64_t>(id_->first)};
  }

  // A file the listing numbers lies on its folder's device.
  FileIdentity IdentityOf(std::string_view name, const std::string& path,
                          std::uint64_t listed_id) override {
    const FileIdentity listed{listed_id, 0, 0, false, Identity().device};
    if (!Reopen()) return listed;
    if (local_ && listed_id != 0) return listed;
    return IdentityAt(fd_.get(), NameIn(path, name.size())).value_or(listed);
  }

  // Only another user can have put something in the listed entry's place: the running user's
  // own programs could rename a folder themselves. So only in a folder that another user may
  // change is the rename checked, at a call per rename. Where the listing's numbers are not
  // the ones fstatat gives, only a folder is told apart.
  bool RenameChild(std::string_view name, std::string_view new_name, const std::string& path,
                   const std::string& new_path, std::uint64_t listed_id, RenameSteps* steps,
                   std::string* error) override {
    if (!Reopen()) {
      *error = listing_error_;
      return false;
    }
    const char* from = NameIn(path, name.size());
    const char* to = NameIn(new_path, new_name.size());
    if (refusals_ == nullptr && Identify()) refusals_ = &fs_.refusals[id_->first];
    if (local_) return RenameChildWith(from, to, listed_id, steps, refusals_, error);
    // Renames made side by side each learn from a copy, and add what they learnt.
    RenameRefusals refusals;
    if (refusals_ != nullptr) {
      const std::lock_guard<std::mutex> held(fs_.refusals_lock);
      refusals = *refusals_;
    }
    const bool renamed = RenameChildWith(from, to, 0, steps, &refusals, error);
    if (refusals_ != nullptr) {
      const std::lock_guard<std::mutex> held(fs_.refusals_lock);
      refusals_->Learn(refusals);
    }
    return renamed;
  }

  // Every call waits on a FUSE or network mount. The descriptor, the identity and the
  // refusals are taken here, so that the renames made side by side only read them.
  bool ReadyForConcurrentRenames() override {
    if (local_ || !Reopen() || !Identify()) return false;
    if (refusals_ == nullptr) refusals_ = &fs_.refusals[id_->first];
    // Asked here, once, and not by the first renames made side by side, each with its copy.
    if (!refusals_->asked) AskFileSystem(fd_.get(), ".", *refusals_);
    return true;
  }

  bool ChildExists(std::string_view name, const std::string& path) override {
    struct stat info {};
    return Reopen() &&
           fstatat(fd_.get(), NameIn(path, name.size()), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }

  bool IsOneEntryUnderBothSpellings(std::string_view name, std::string_view new_name) override {
    return Reopen() && extchanger::IsOneEntryUnderBothSpellings(fd_.get(), name, new_name);
  }

  bool ReadChild(std::string_view name, const std::string& path, std::size_t limit,
                 std::string* bytes, std::string* error) override {
    bytes->clear();
    if (!Reopen()) {
      *error = listing_error_;
      return false;
    }
    // A deep walk may have every descriptor in use; its shallow folders lend one.
    const UniqueFd file = fs_.descriptors.OpenWithDescriptorsFreed(this, [&] {
      return RetryOnEintr([&] {
        return openat(fd_.get(), NameIn(path, name.size()),
                      O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
      });
    });
    if (!file.valid()) {
      if (errno != ENOENT) SetError(error);
      return false;
    }
    return ReadUpTo(file.get(), limit + 1, bytes, error);
  }

  bool HasDescriptor() const { return fd_.valid(); }

  // The loop guard, then the folder: null when it is already open above (a loop, passed over
  // on purpose). `info` is its fstat.
  static std::unique_ptr<PosixFolder> Admit(PosixFileSystem::Impl& fs, PosixFolder* parent,
                                            std::string location, UniqueFd fd,
                                            const struct stat& info) {
    const FileId id{info.st_dev, info.st_ino};
    fs.IdentifyOpenFolders();
    if (fs.descent_path.count(id) != 0) {
      return nullptr;
    }
    const bool local = fs.IsLocal(info.st_dev, fd.get());
    return std::make_unique<PosixFolder>(fs, parent, std::move(location), std::move(fd), &info,
                                         local);
  }

  // RenameChild's rename of `from` to `to`, checked where another user may change the folder.
  bool RenameChildWith(const char* from, const char* to, std::uint64_t expected_inode,
                       RenameSteps* steps, RenameRefusals* refusals, std::string* error) {
    if (OthersMayChange())
      return RenameCheckedAt(fd_.get(), from, to, expected_inode, steps, refusals, error);
    if (RenameWithoutReplacing(fd_.get(), from, to, steps, refusals)) return true;
    SetError(error);
    return false;
  }

  // Takes the folder's device and inode number from its descriptor, once.
  bool Identify() {
    if (id_) return true;
    struct stat info {};
    if (!fd_.valid() || fstat(fd_.get(), &info) != 0) return false;
    TakeIdentity(info);
    --fs_.unidentified;
    return true;
  }

  // Whether a user other than the one running could change the folder's entries: another
  // owner (who may give themselves any right), or write access for its group or for all (an
  // ACL's grants show in the group's bits). A folder that cannot be told is taken as shared.
  bool OthersMayChange() { return !Identify() || others_may_change_; }

  // Takes the descriptor back through a child's "..", provided that is still this folder.
  void ReopenThroughChild(int child_fd) {
    TakeBackIfSameFolder(UniqueFd(openat(child_fd, "..", kFolderOpenFlags)));
  }

  // Gives up the descriptor, remembering where the listing stands so Reopen() can go on there.
  bool Park() {
    // Taking the descriptor back checks that it opens this same folder.
    if (!Identify()) return false;
    const off_t offset = lseek(fd_.get(), 0, SEEK_CUR);
    if (offset < 0) return false;
    resume_offset_ = offset;
    fd_.reset();
    return true;
  }

 private:
  void TakeIdentity(const struct stat& info) {
    id_ = FileId{info.st_dev, info.st_ino};
    fs_.descent_path.insert(*id_);
    others_may_change_ = info.st_uid != fs_.user || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  }

  // The walk's paths end with the entry's name, so the NUL-terminated name is their tail.
  static const char* NameIn(const std::string& path, std::size_t name_length) {
    return path.c_str() + (path.size() - name_length);
  }

  bool Refill() {
    if (at_end_ || !Reopen()) return false;
    if (buffer_capacity_ != kListingBufferSize) {
      buffer_ = fs_.TakeBuffer();
      buffer_capacity_ = kListingBufferSize;
    }
    const ssize_t got =
        RetryOnEintr([&] { return getdents64(fd_.get(), buffer_.get(), buffer_capacity_); });
    if (got <= 0) {
      if (got < 0) SetError(&listing_error_);
      at_end_ = true;
      // A folder done listing may stay open for its renames; the next folder takes the buffer.
      fs_.GiveBackBuffer(std::move(buffer_));
      buffer_capacity_ = 0;
      position_ = end_ = 0;
      return false;
    }
    position_ = 0;
    end_ = static_cast<std::size_t>(got);
    if (!local_) ReadSubfoldersAhead();
    return true;
  }

  // Takes the whole listing read ahead; the folder's descriptor stands after its end.
  void TakeListing(const std::vector<char>& records) {
    buffer_ = std::make_unique_for_overwrite<char[]>(records.size());
    std::memcpy(buffer_.get(), records.data(), records.size());
    buffer_capacity_ = records.size();
    position_ = 0;
    end_ = records.size();
    at_end_ = true;
    if (!local_) ReadSubfoldersAhead();
  }

  // On a mount whose calls wait, the listings of the folders just listed here are read ahead,
  // side by side, for the walk to enter them.
  void ReadSubfoldersAhead() {
    std::vector<std::string> names;
    for (std::size_t at = position_; at < end_;) {
      const auto* record = reinterpret_cast<const dirent64*>(buffer_.get() + at);
      at += record->d_reclen;
      const std::string_view name(record->d_name);
      if (record->d_type == DT_DIR && name != "." && name != "..") names.emplace_back(name);
    }
    fs_.prefetch.ReadAhead(this, fd_.get(), names);
  }

  // The child now uses a big buffer of its own; keep only what is left to report here, so that
  // a deep descent costs little memory per level.
  void KeepOnlyRemainder() {
    if (buffer_capacity_ != kListingBufferSize) return;
    const std::size_t remainder = end_ - position_;
    auto kept = std::make_unique<char[]>(remainder);
    std::memcpy(kept.get(), buffer_.get() + position_, remainder);
    fs_.GiveBackBuffer(std::move(buffer_));
    buffer_ = std::move(kept);
    buffer_capacity_ = remainder;
    position_ = 0;
    end_ = remainder;
  }

  // Takes a parked folder's descriptor back, reopening its parked ancestors first, from the
  // shallowest down (without recursion: thousands of levels may be parked).
  bool Reopen() {
    if (fd_.valid()) return true;
    std::vector<PosixFolder*> parked;
    for (PosixFolder* folder = this; folder != nullptr && !folder->HasDescriptor();
         folder = folder->parent_) {
      parked.push_back(folder);
    }
    for (auto folder = parked.rbegin(); folder != parked.rend(); ++folder) {
      if (!(*folder)->ReopenOwnDescriptor()) {
        // What stopped an ancestor stops this folder too, for the same reason.
        listing_error_ = (*folder)->listing_error_;
        at_end_ = true;
        return false;
      }
    }
    return true;
  }

  // The folder must still be the one that was listed; otherwise the rest of its listing is
  // passed over.
  bool ReopenOwnDescriptor() {
    UniqueFd fd = fs_.descriptors.OpenWithDescriptorsFreed(parent_, [&] {
      return parent_ != nullptr
                 ? openat(parent_->fd_.get(), location_.c_str(), kFolderOpenFlags | O_NOFOLLOW)
                 : open(location_.c_str(), kFolderOpenFlags);
    });
    if (!fd.valid()) {
      SetError(&listing_error_);
      at_end_ = true;
      return false;
    }
    if (!TakeBackIfSameFolder(std::move(fd))) {
      listing_error_ = Localized("it was replaced while it was being read");
      at_end_ = true;
      return false;
    }
    return true;
  }

  // Keeps `fd` as this folder's descriptor, placed where the listing stopped, provided it opens
  // the very folder that was listed and not one put in its place since; otherwise closes it.
  // False when `fd` holds nothing or is not kept.
  bool TakeBackIfSameFolder(UniqueFd fd) {
    struct stat info {};
    if (!fd.valid() || fstat(fd.get(), &info) != 0 || id_ != FileId{info.st_dev, info.st_ino} ||
        lseek(fd.get(), resume_offset_, SEEK_SET) < 0) {
      return false;
    }
    fd_ = std::move(fd);
    fs_.descriptors.TookBack(this);
    return true;
  }

  PosixFileSystem::Impl& fs_;
  PosixFolder* parent_;
  std::string location_;
  UniqueFd fd_;
  std::optional<FileId> id_;
  // Known with `id_`.
  bool others_may_change_ = true;
  // What this folder's file system refused so far, looked up at the first rename.
  RenameRefusals* refusals_ = nullptr;
  const bool local_;
  off_t resume_offset_ = 0;
  bool at_end_ = false;
  // Why the listing ended early; empty when it ran to its end.
  std::string listing_error_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_capacity_ = 0;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

void PosixFileSystem::Impl::IdentifyOpenFolders() {
  if (unidentified == 0) return;
  // A folder that cannot be identified stays out of the check; its descriptor is open, so
  // that does not happen short of a failing disk.
  for (PosixFolder* folder : descriptors.folders()) folder->Identify();
}

int PosixFileSystem::Impl::OpenOnSameMount(int parent_fd, const char* name) {
  if (has_openat2) {
    open_how how{};
    how.flags = kFolderOpenFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_XDEV;
    const long fd = syscall(SYS_openat2, parent_fd, name, &how, sizeof how);
    // Older kernels lack the call; some sandboxes refuse it with EPERM.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    has_openat2 = false;
  }
  errno = EXDEV;
  return -1;
}

PosixFileSystem::PosixFileSystem() : impl_(std::make_unique<Impl>()) { RaiseOpenFileLimit(); }

PosixFileSystem::~PosixFileSystem() = default;

// A named link is followed; a link whose target is gone is still a name that can be renamed.
PathKind PosixFileSystem::KindOf(const std::string& path, std::string* error) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0)
    return S_ISDIR(info.st_mode) ? PathKind::kFolder : PathKind::kNotFolder;
  const int stat_error = errno;
  if (lstat(path.c_str(), &info) == 0) return PathKind::kNotFolder;
  *error = std::strerror(stat_error);
  return PathKind::kMissing;
}

std::unique_ptr<Folder> PosixFileSystem::OpenFolder(const std::string& dir_path,
                                                    std::string* error) {
  UniqueFd fd = impl_->descriptors.OpenWithDescriptorsFreed(
      nullptr, [&] { return open(dir_path.c_str(), kFolderOpenFlags); });
  return PosixFolder::Open(*impl_, nullptr, dir_path, std::move(fd), error);
}

bool PosixFileSystem::Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::IsOneEntryUnderBothSpellings(const std::string& path,
                                                   const std::string& new_path) {
  return extchanger::IsOneEntryUnderBothSpellings(AT_FDCWD, path, new_path);
}

// Where inode numbers last, they alone tell one file from another; elsewhere the size and the
// modification time help. A link lies on its folder's file system, wherever it points.
FileIdentity PosixFileSystem::IdentityOf(const std::string& path) {
  std::optional<FileIdentity> identity = IdentityAt(AT_FDCWD, path.c_str());
  if (!identity) return FileIdentity{};
  if (impl_->IsLocalAt(static_cast<dev_t>(identity->device), FolderOf(path)))
    identity->has_attributes = false;
  return *identity;
}

// Not blocking: a FIFO named (or met in a walk) has nobody writing to it.
bool PosixFileSystem::ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                               std::string* error) {
  bytes->clear();
  const UniqueFd file(RetryOnEintr(
      [&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!file.valid()) {
    SetError(error);
    return false;
  }
  return ReadUpTo(file.get(), limit + 1, bytes, error);
}

// The folder is held open from the check to the rename, so that both happen in one folder
// even if its path is made to lead elsewhere in between.
bool PosixFileSystem::Rename(const std::string& path, const std::string& new_path,
                             const FileIdentity* counted, RenameSteps* steps, std::string* error) {
  const UniqueFd folder(open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) {
    SetError(error);
    return false;
  }
  const char* name = NameOf(path);
  std::uint64_t expected_inode = 0;
  if (counted != nullptr) {
    const std::optional<FileIdentity> now = IdentityAt(folder.get(), name);
    if (!now) {
      SetError(error);
      return false;
    }
    if (!counted->Matches(*now)) {
      *error = kChangedSinceCounted;
      return false;
    }
    // Where inode numbers do not last (mergerfs numbers a file by its path), the new name may
    // bring a new number: only a folder in the file's place is told apart then.
    if (impl_->IsLocal(static_cast<dev_t>(now->device), folder.get())) expected_inode = now->inode;
  }
  RenameRefusals* refusals =
      counted != nullptr ? &impl_->refusals[static_cast<dev_t>(counted->device)] : nullptr;
  return RenameCheckedAt(folder.get(), name, NameOf(new_path), expected_inode, steps, refusals,
                         error);
}

}  // namespace extchanger
