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

#include "settings/reg_file.h"

namespace extchanger {
namespace {

constexpr std::string_view kRootName = "HKEY_CURRENT_USER";
// Names a save's replacement file while it is written: "registry.reg.saving-XXXXXX".
constexpr char kTemporarySuffix[] = ".saving-";

std::string FolderOf(const std::string& file_path) {
  const std::size_t slash = file_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file_path.substr(0, slash);
}

void CloseFd(int fd) {
  // Linux releases the descriptor even when close fails with EINTR; retrying could close a
  // descriptor another part of the program has just been given.
  ::close(fd);
}

bool ReadAll(int fd, std::string* content) {
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    content->append(buffer, static_cast<std::size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Opens a regular file; O_NONBLOCK keeps a FIFO put in the file's place from hanging the
// program, and the type check then refuses it.
int OpenRegularFile(const std::string& path, int access) {
  int fd;
  do {
    fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    CloseFd(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The file's content; an absent file reads as empty, the way an absent key holds no values.
std::optional<std::string> ReadFileContent(const std::string& path) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  std::string content;
  const bool read = ReadAll(fd, &content);
  CloseFd(fd);
  if (!read) return std::nullopt;
  return content;
}

// Replaces the file with `content` so that a reader, or a crash at any point, sees either the
// old file whole or the new one whole. On failure the old file is left as it was.
bool WriteFileAtomically(const std::string& path, std::string_view content, int folder_fd) {
  std::string temp_path = path + kTemporarySuffix + "XXXXXX";
  const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, content);
  // mkostemp creates the file private; a mode the user gave the old file is kept.
  struct stat old_info;
  if (ok && ::stat(path.c_str(), &old_info) == 0) ok = ::fchmod(fd, old_info.st_mode & 07777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp_path.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_path.c_str());
    return false;
  }
  // The new name must reach the disk too. The value is already set when this fails, and
  // some file systems refuse fsync on folders, so its result does not decide the outcome.
  if (folder_fd >= 0) ::fsync(folder_fd);
  return true;
}

// The settings folder, held open and locked while a key is open. A save writes its two values
// as two replacements of the file, so without the lock two copies of the program closing at once
// could leave one's Input beside the other's Output, and a start during a save could read such a
// pair. Keys are held only for the few calls of one load or one save, so waiting is short.
class SettingsFolder {
 public:
  explicit SettingsFolder(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    int result;
    do {
      result = ::flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    locked_ = result == 0;
  }
  ~SettingsFolder() {
    if (fd_ >= 0) CloseFd(fd_);
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  int fd() const { return fd_; }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

// Removes replacement files that a save killed part way left behind. Only under the lock: then
// no save of another copy can be writing one.
void RemoveAbandonedTemporaries(const SettingsFolder& folder, const std::string& file_path) {
  const std::string prefix =
      file_path.substr(file_path.rfind('/') + 1) + kTemporarySuffix;  // npos + 1 == 0
  const int listing_fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    CloseFd(listing_fd);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) {
      ::unlinkat(folder.fd(), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

// The settings key as the section `section` of the file. Each call reads the file anew, so
// that the key sees what other copies of the program have saved meanwhile.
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
    document.SetText(name, text);
    return WriteFileAtomically(file_path_, document.Text(), folder_->fd());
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
  if (settings_folder->locked()) RemoveAbandonedTemporaries(*settings_folder, file_path_);

  // The key must be open for reading and writing, as the registry grants it: the file must
  // open read-write, and the folder must take the replacement file every save writes.
  std::string content;
  const int fd = OpenRegularFile(file_path_, O_RDWR);
  if (fd >= 0) {
    const bool read = ReadAll(fd, &content);
    CloseFd(fd);
    if (!read) return nullptr;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return nullptr;

  RegFile document(content, section);
  if (!document.damaged() && !document.has_section()) {
    document.AddSection();
    if (!WriteFileAtomically(file_path_, document.Text(), settings_folder->fd())) return nullptr;
  }
  return std::make_unique<FileKey>(file_path_, section, std::move(settings_folder));
}

bool MakePrivateFolders(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT) return false;
  const std::string parent = FolderOf(folder);
  if (parent == folder || !MakePrivateFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string DefaultRegistryFilePath() {
  // XDG base directories must be absolute; a relative XDG_CONFIG_HOME is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/Morlan/registry.reg";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/Morlan/registry.reg";
  return {};
}

}  // namespace extchanger
