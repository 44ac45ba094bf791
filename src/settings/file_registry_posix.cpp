#include "settings/file_registry_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/files_posix.h"
#include "settings/reg_file.h"

namespace extchanger {
namespace {

constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
// A save writes its replacement file under the file's name, this suffix and the letters
// mkostemp puts in place of the placeholder: "registry.reg.saving-" and six more.
constexpr std::string_view kTemporarySuffix = ".saving-";
constexpr std::string_view kTemporaryPlaceholder = "XXXXXX";

std::string FolderOf(const std::string& file_path) {
  const std::size_t slash = file_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file_path.substr(0, slash);
}

// Opens a regular file; O_NONBLOCK keeps a FIFO put in the file's place from hanging the
// program, and the type check then refuses it. Holds nothing on failure, with errno set.
UniqueFd OpenRegularFile(const std::string& path, int access) {
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  if (!fd.valid()) return fd;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fd.reset();
    errno = EINVAL;  // set after the close, which may set errno of its own
  }
  return fd;
}

// The file's content; an absent file reads as empty, the way an absent key holds no values.
std::optional<std::string> ReadFileContent(const std::string& path) {
  const UniqueFd fd = OpenRegularFile(path, O_RDONLY);
  if (!fd.valid()) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string content;
  if (!ReadAll(fd.get(), &content)) return std::nullopt;
  return content;
}

// Linux gives up on a path after this many links; so do we, and a loop of links ends here.
constexpr int kMaxLinks = 40;

// Where `link` points, as a path: a relative target is taken from the link's folder, as the
// system takes it. nullopt, with errno set, when the link cannot be read.
std::optional<std::string> LinkTarget(const std::string& link) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t size = ::readlink(link.c_str(), target.data(), target.size());
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) < target.size()) {
      target.resize(static_cast<std::size_t>(size));
      break;
    }
    target.resize(target.size() * 2);  // it may have been cut short
  }
  if (target.empty() || target.front() == '/') return target;
  return FolderOf(link) + "/" + target;
}

// The file that `path` finally names: the path itself, or, when it is a symbolic link, the end
// of the chain of links it starts. Users keep the settings file in a dotfile manager's tree and
// link it here, so a save must replace the file there and leave the links as they are. A chain
// that ends at a name nothing holds yet gives that name: the user has said where the file is to
// live. nullopt, with errno set, for a loop or a link that cannot be read.
std::optional<std::string> FinalTarget(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno == ENOENT) return current;
      return std::nullopt;
    }
    if (!S_ISLNK(info.st_mode)) return current;
    std::optional<std::string> next = LinkTarget(current);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  errno = ELOOP;
  return std::nullopt;
}

// Gives the replacement file `fd` the owner and mode of the file it replaces. mkostemp creates
// it private and ours; a mode the user chose is kept, and so is the owner where the system lets
// us give the file away (root saving a user's file). A refused change of owner is no failure:
// the file is then the saving user's, as any file that user writes anew.
bool TakeOverOwnerAndMode(int fd, const struct stat& old_info) {
  if (old_info.st_uid != ::geteuid() || old_info.st_gid != ::getegid()) {
    if (::fchown(fd, old_info.st_uid, old_info.st_gid) != 0 && errno != EPERM) return false;
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  return ::fchmod(fd, old_info.st_mode & 07777) == 0;
}

// Replaces the file `path` names (through any links) with `content` so that a reader, or a
// crash at any point, sees either the old file whole or the new one whole. The replacement is
// written beside the final file, so that the rename stays within one folder and one file
// system. On failure the old file is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view content) {
  const std::optional<std::string> target = FinalTarget(path);
  if (!target) return false;
  std::string temp_path = *target;
  temp_path.append(kTemporarySuffix).append(kTemporaryPlaceholder);
  UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (!fd.valid()) return false;
  bool ok = WriteAll(fd.get(), content);
  struct stat old_info;
  if (ok && ::stat(target->c_str(), &old_info) == 0) ok = TakeOverOwnerAndMode(fd.get(), old_info);
  if (ok) ok = ::fsync(fd.get()) == 0;
  ok = fd.close() && ok;
  if (ok) ok = ::rename(temp_path.c_str(), target->c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path.c_str());
    return false;
  }
  // The new name must reach the disk too. The value is already set when this fails, and
  // some file systems refuse fsync on folders, so its result does not decide the outcome.
  const UniqueFd folder(::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) ::fsync(folder.get());
  return true;
}

// The settings folder, held open and locked from the opening of a key to its closing. A save
// writes its two values as two replacements of the file, so without the lock two copies of the
// program closing at once could leave one's Input beside the other's Output, and a start during
// a save could read such a pair. Keys are held only for the few calls of one load or one save,
// so waiting is short. The lock is advisory: it holds back other copies of this program and
// nothing else, and where it cannot be taken the key works without it.
class SettingsFolder {
 public:
  explicit SettingsFolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid()) return;
    locked_ = RetryOnEintr([&] { return ::flock(fd_.get(), LOCK_EX); }) == 0;
  }

  bool locked() const { return locked_; }

 private:
  UniqueFd fd_;
  bool locked_ = false;
};

// Removes replacement files that a save killed part way left beside the file `file_path` names.
// Only under the lock: then no save of another copy can be writing one. Every copy reaches the
// file through the same settings folder, so that folder's lock covers the target's folder too.
void RemoveAbandonedTemporaries(const std::string& file_path) {
  const std::optional<std::string> target = FinalTarget(file_path);
  if (!target) return;
  std::string prefix = target->substr(target->rfind('/') + 1);  // npos + 1 == 0
  prefix.append(kTemporarySuffix);
  UniqueFd listing_fd(::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd.valid()) return;
  DIR* listing = ::fdopendir(listing_fd.get());
  if (listing == nullptr) return;
  listing_fd.release();  // closedir closes it
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kTemporaryPlaceholder.size() &&
        name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

// The settings key as the section `section` of the file. While the key is open the folder's lock
// keeps other copies of the program from saving, but nothing else: an editor or a file manager
// may change or remove the file meanwhile. So the key keeps no copy of it: each call reads the
// file as it is now, and a write replaces what is there, never what an earlier call read.
class FileKey : public RegistryKey {
 public:
  FileKey(std::string file_path, std::string section, std::unique_ptr<SettingsFolder> folder)
      : file_path_(std::move(file_path)),
        section_(std::move(section)),
        folder_(std::move(folder)) {}

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    const std::optional<std::string> content = ReadFileContent(file_path_);
    // A value that cannot be made out is reported as present with data, so that reading it
    // fails and the user hears of it, instead of getting the defaults without a word.
    if (!content) return ValueInfo{kRegNone, 1};
    const RegFile document(*content, section_);
    if (document.damaged()) return ValueInfo{kRegNone, 1};
    const std::optional<RegValue> value = document.Find(name);
    if (!value) return std::nullopt;
    return ValueInfo{value->type, static_cast<std::uint32_t>(value->data.size())};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    const std::optional<std::string> content = ReadFileContent(file_path_);
    if (!content) return false;
    const RegFile document(*content, section_);
    if (document.damaged()) return false;
    std::optional<RegValue> value = document.Find(name);
    if (!value) return false;
    *type = value->type;
    *data = std::move(value->data);
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    const std::optional<std::string> content = ReadFileContent(file_path_);
    if (!content) return false;
    RegFile document(*content, section_);
    // A file we cannot read is somebody's work; rewriting it would destroy what we missed.
    if (document.damaged()) return false;
    if (!document.SetText(name, text)) return false;
    return WriteFileAtomically(file_path_, document.Text());
  }

 private:
  std::string file_path_;
  std::string section_;
  std::unique_ptr<SettingsFolder> folder_;
};

}  // namespace

FileRegistry::FileRegistry(std::string file_path) : file_path_(std::move(file_path)) {}

std::unique_ptr<RegistryKey> FileRegistry::OpenKeyWithCreate(std::string_view path) {
  if (file_path_.empty() || path.empty() || path.front() != '\\') return nullptr;
  const std::string section = std::string(kRootName) + std::string(path);
  const std::string folder = FolderOf(file_path_);
  if (!MakePrivateFolders(folder)) return nullptr;
  auto settings_folder = std::make_unique<SettingsFolder>(folder);
  if (settings_folder->locked()) RemoveAbandonedTemporaries(file_path_);

  // The key must be open for reading and writing, as the registry grants it: the file must
  // open read-write, and the folder it finally lives in (beside the last link's target) must
  // take the replacement file every save writes there.
  std::string content;
  if (const UniqueFd fd = OpenRegularFile(file_path_, O_RDWR); fd.valid()) {
    if (!ReadAll(fd.get(), &content)) return nullptr;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  // A link that points into a folder that is missing fails here: folders outside our own are
  // the user's to make.
  const std::optional<std::string> target = FinalTarget(file_path_);
  if (!target) return nullptr;
  if (::faccessat(AT_FDCWD, FolderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return nullptr;
  }

  RegFile document(content, section);
  if (!document.damaged() && !document.has_section()) {
    document.AddSection();
    if (!WriteFileAtomically(file_path_, document.Text())) return nullptr;
  }
  return std::make_unique<FileKey>(file_path_, section, std::move(settings_folder));
}

std::string DefaultRegistryFilePath() {
  return XdgFolder("XDG_CONFIG_HOME", ".config", "Morlan/registry.reg");
}

}  // namespace extchanger
