#include "settings/file_registry_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/files_posix.h"
#include "core/text_catalog.h"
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

// Whether the system's `error` says that the settings file cannot be written as things stand,
// however often a save is tried: it, or a folder on its way, is read-only, missing or not what it
// should be. A full disk or a failing one may be put right while the window waits.
bool StopsEverySave(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

// The system's `error` as the reason of a failure.
KeyFailure SystemFailure(int error) {
  return KeyFailure{std::strerror(error), StopsEverySave(error)};
}

// The system's `error` in a failure that was not the settings file's own: `pattern` names
// `place` (a folder it needs), then the error.
KeyFailure SystemFailureIn(int error, const char* pattern, std::string_view place) {
  return KeyFailure{Formatted(Localized(pattern), {place, std::strerror(error)}),
                    StopsEverySave(error)};
}

// The file's content; an absent file reads as empty, the way an absent key holds no values.
// Reading needs no more than read access: a file the user keeps read-only is read all the same.
// O_NONBLOCK keeps a FIFO put in the file's place from hanging the program, and the type check
// then refuses it. nullopt, with `*failure` saying why, when the file cannot be read.
std::optional<std::string> ReadFileContent(const std::string& path, KeyFailure* failure) {
  const UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
  // A missing folder on the way holds no file either, and a file there cannot hold one.
  if (!fd.valid() && (errno == ENOENT || errno == ENOTDIR)) return std::string();
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    *failure = SystemFailure(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    *failure = S_ISDIR(info.st_mode) ? SystemFailure(EISDIR)
                                     : KeyFailure{Localized("it is not a regular file"), true};
    return std::nullopt;
  }
  std::string content;
  if (!ReadAll(fd.get(), &content)) {
    *failure = SystemFailure(errno);
    return std::nullopt;
  }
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
// system. On failure the old file is left as it was, and `*failure` says why.
bool WriteFileAtomically(const std::string& path, std::string_view content, KeyFailure* failure) {
  // The settings folder is ours to make; a folder a link leads into is the user's.
  const std::string folder = FolderOf(path);
  if (!MakePrivateFolders(folder)) {
    *failure = SystemFailureIn(errno, ToLocalize("cannot make the folder '%s': %s"), folder);
    return false;
  }
  const std::optional<std::string> target = FinalTarget(path);
  if (!target) {
    *failure = SystemFailure(errno);
    return false;
  }
  // A file the user keeps read-only stays as it is, though its folder would let a rename
  // replace it.
  if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    *failure = SystemFailure(errno);
    return false;
  }
  std::string temp_path = *target;
  temp_path.append(kTemporarySuffix).append(kTemporaryPlaceholder);
  UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *failure =
        SystemFailureIn(errno, ToLocalize("cannot make a file in '%s': %s"), FolderOf(*target));
    return false;
  }
  int error = WriteAll(fd.get(), content) ? 0 : errno;
  struct stat old_info;
  if (error == 0 && ::stat(target->c_str(), &old_info) == 0 &&
      !TakeOverOwnerAndMode(fd.get(), old_info)) {
    error = errno;
  }
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (!fd.close() && error == 0) error = errno;
  if (error == 0 && ::rename(temp_path.c_str(), target->c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_path.c_str());
    *failure = SystemFailure(error);
    return false;
  }
  // The new name must reach the disk too. The value is already set when this fails, and
  // some file systems refuse fsync on folders, so its result does not decide the outcome.
  const UniqueFd target_folder(
      ::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (target_folder.valid()) ::fsync(target_folder.get());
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
// file as it is now, and a write replaces what is there, never what an earlier call read. A key
// opened for a load is the exception: its reads, the few calls of one load, answer from the file
// as it was read at the opening, so that a start reads the file once. Reading needs read access
// alone; only a write needs the file and its folder writable.
class FileKey : public RegistryKey {
 public:
  FileKey(std::string file_path, std::string section, std::unique_ptr<SettingsFolder> folder,
          bool to_load)
      : file_path_(std::move(file_path)),
        section_(std::move(section)),
        folder_(std::move(folder)),
        to_load_(to_load) {}

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    const std::optional<RegFile> document = DocumentToRead();
    // A value that cannot be made out is reported as present with data, so that reading it
    // fails and the user hears of it, instead of getting the defaults without a word.
    if (!document) return ValueInfo{kRegNone, 1};
    const std::optional<RegValue> value = document->Find(name);
    if (!value) return std::nullopt;
    return ValueInfo{value->type, static_cast<std::uint32_t>(value->data.size())};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    const std::optional<RegFile> document = DocumentToRead();
    if (!document) return false;
    std::optional<RegValue> value = document->Find(name);
    if (!value) return false;
    *type = value->type;
    *data = std::move(value->data);
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    // A file we cannot read or parse is somebody's work; rewriting it would destroy what we
    // missed.
    opened_.reset();
    std::optional<RegFile> document = ReadDocument();
    if (!document) return false;
    const std::string before = document->Text();
    if (!document->SetText(name, text)) {
      last_failure_ = KeyFailure{
          Formatted(Localized("cannot save the settings file %s: it holds Unicode text, as "
                              "Windows' own format does, and this text is not UTF-8"),
                    {FileName()}),
          false};
      return false;
    }
    // A save that changes nothing writes nothing: a window closed on the pair it was opened
    // with leaves a file the user keeps read-only alone, and says nothing.
    if (document->Text() == before) return true;
    KeyFailure failure;
    if (!WriteFileAtomically(file_path_, document->Text(), &failure)) {
      last_failure_ = Named(ToLocalize("cannot save the settings file %s: %s"), failure);
      return false;
    }
    return true;
  }

  KeyFailure LastFailure() const override { return last_failure_; }

  // Opening with create makes the key's section where the file lacks it, as the registry makes
  // a key. Where the file cannot be written there is no stored pair to lose, so the key opens
  // all the same, for reading, and the first save that would store a pair says why it cannot.
  void AddMissingSection() {
    std::optional<RegFile> document = ReadDocument();
    if (document && !document->has_section()) {
      document->AddSection();
      KeyFailure ignored;
      WriteFileAtomically(file_path_, document->Text(), &ignored);
    }
    if (to_load_) opened_ = Opened{std::move(document), last_failure_};
  }

 private:
  // `failure` said by `pattern`, which names the file, then the reason.
  KeyFailure Named(const char* pattern, KeyFailure failure) const {
    failure.reason = Formatted(Localized(pattern), {FileName(), failure.reason});
    return failure;
  }

  // What reads answer from: the file as it was at the opening for a key opened to load, until
  // it writes; else as it is now. nullopt, with last_failure_ saying why, when it could not be
  // read or parsed.
  std::optional<RegFile> DocumentToRead() {
    if (!opened_) return ReadDocument();
    if (!opened_->document) last_failure_ = opened_->failure;
    return opened_->document;
  }

  // The file as it is now; nullopt, with last_failure_ saying why, when it cannot be read or
  // parsed.
  std::optional<RegFile> ReadDocument() {
    KeyFailure failure;
    const std::optional<std::string> content = ReadFileContent(file_path_, &failure);
    if (!content) {
      last_failure_ = Named(ToLocalize("cannot read the settings file %s: %s"), failure);
      return std::nullopt;
    }
    RegFile document(*content, section_);
    if (const std::optional<RegParseError>& error = document.error()) {
      // No save may touch the file until somebody mends it.
      // TRANSLATORS: the file, the number of the line, then what is wrong in it.
      last_failure_ =
          KeyFailure{Formatted(Localized("cannot parse the settings file %s, line %s: %s"),
                               {FileName(), std::to_string(error->line), error->what}),
                     true};
      return std::nullopt;
    }
    return document;
  }

  // The file's path in quotes, and where a link leads, when it is one: a dotfile manager's
  // tree, whose folder may be the one that refuses.
  std::string FileName() const {
    const std::optional<std::string> target = FinalTarget(file_path_);
    if (target && *target != file_path_) {
      // TRANSLATORS: the settings file's path, then the file its link leads to.
      return Formatted(Localized("'%s' (a link to '%s')"), {file_path_, *target});
    }
    return "'" + file_path_ + "'";
  }

  std::string file_path_;
  std::string section_;
  // The file as read at the opening of a key opened to load, and why it could not be.
  struct Opened {
    std::optional<RegFile> document;
    KeyFailure failure;
  };

  std::unique_ptr<SettingsFolder> folder_;
  bool to_load_;
  std::optional<Opened> opened_;
  KeyFailure last_failure_;
};

}  // namespace

FileRegistry::FileRegistry(std::string file_path) : file_path_(std::move(file_path)) {}

std::unique_ptr<RegistryKey> FileRegistry::OpenKeyWithCreate(std::string_view path) {
  return OpenKey(path, /*to_load=*/false);
}

std::unique_ptr<RegistryKey> FileRegistry::OpenKeyToLoad(std::string_view path) {
  return OpenKey(path, /*to_load=*/true);
}

std::unique_ptr<RegistryKey> FileRegistry::OpenKey(std::string_view path, bool to_load) {
  if (file_path_.empty() || path.empty() || path.front() != '\\') return nullptr;
  const std::string section = std::string(kRootName) + std::string(path);
  const std::string folder = FolderOf(file_path_);
  // A folder that cannot be made holds no file to read: the key opens all the same, without the
  // lock, and the first save says why it cannot store anything.
  std::unique_ptr<SettingsFolder> settings_folder;
  if (MakePrivateFolders(folder)) {
    settings_folder = std::make_unique<SettingsFolder>(folder);
    if (settings_folder->locked()) RemoveAbandonedTemporaries(file_path_);
  }
  auto key = std::make_unique<FileKey>(file_path_, section, std::move(settings_folder), to_load);
  key->AddMissingSection();
  return key;
}

std::string DefaultRegistryFilePath() {
  return XdgFolder("XDG_CONFIG_HOME", ".config", "Morlan/registry.reg");
}

}  // namespace extchanger
