#include "core/file_system_win32.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rename_through_temporary_name.h"
#include "core/wide_text_win32.h"

namespace extchanger {
namespace {

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Paths the system takes literally or as devices: no prefix can be put in front of them.
bool InSystemNamespace(std::wstring_view path) {
  return StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\") ||
         StartsWith(path, L"\\??\\");
}

bool IsFolderPath(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring_view NameOf(std::wstring_view path) { return path.substr(path.rfind(L'\\') + 1); }

// The name under which the folder lists the entry `path` finds, which on a case-insensitive
// volume may be spelt otherwise; empty when it cannot be listed.
std::wstring ListedName(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::wstring();
  FindClose(search);
  return data.cFileName;
}

// What tells one file from every other: its volume and its number on that volume.
struct FileKey {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileKey&) const = default;
};

// The key of the file `path` names; a link is followed when `follow_links`. Nullopt when the file
// cannot be opened.
std::optional<FileKey> KeyOf(const std::wstring& path, bool follow_links) {
  // No access asked, every sharing allowed: only the file's numbers are read, and a file
  // another program holds open is still found.
  HANDLE file = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL read = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!read) return std::nullopt;
  return FileKey{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Whether both paths name one file.
bool SameFile(const std::wstring& one, const std::wstring& other) {
  const std::optional<FileKey> key = KeyOf(one, false);
  return key && key == KeyOf(other, false);
}

// Opens the entry at `path` itself (a link as a link) for its facts and `access` besides, every
// sharing allowed, so that no other program is kept from it.
HANDLE OpenEntry(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The identity of the entry open at `file`; `volume_serial` is asked for when it is not known
// yet. Empty when the system does not say.
FileIdentity IdentityOfOpen(HANDLE file, std::optional<std::uint32_t>* volume_serial) {
  if (!*volume_serial) *volume_serial = Win32VolumeSerialOf(file);
  return Win32IdentityOfOpenFile(file, **volume_serial).value_or(FileIdentity{});
}

// The identity of the entry at `path`; empty when it cannot be opened.
FileIdentity IdentityAtPath(const std::wstring& path, std::optional<std::uint32_t>* volume_serial) {
  HANDLE file = OpenEntry(path, 0);
  if (file == INVALID_HANDLE_VALUE) return FileIdentity{};
  const FileIdentity identity = IdentityOfOpen(file, volume_serial);
  CloseHandle(file);
  return identity;
}

bool Move(const std::wstring& from, const std::wstring& to, std::string* error) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0) != 0) return true;
  *error = SystemErrorText(GetLastError());
  return false;
}

// Goes from `from` to `to` through a temporary name beside the file, with MoveFileExW, which
// never replaces, for each step.
bool MoveThroughTemporaryName(const std::wstring& from, const std::wstring& to, RenameSteps* steps,
                              std::string* error) {
  std::wstring temporary = to;
  AppendWide(kTemporaryNameSuffix, &temporary);
  const std::optional<std::string> failure = RenameThroughTemporaryName(
      from, temporary, to,
      [&]() -> std::optional<std::string> {
        std::string refused;
        if (steps == nullptr || steps->WillTakeSteps(RenameMethod::kThroughTemporaryName, &refused))
          return std::nullopt;
        return refused;
      },
      [](const std::wstring& old_name, const std::wstring& new_name) -> std::optional<std::string> {
        if (MoveFileExW(old_name.c_str(), new_name.c_str(), 0) != 0) return std::nullopt;
        return SystemErrorText(GetLastError());
      });
  if (!failure) return true;
  *error = *failure;
  return false;
}

// A new name that differs from the old in letter case alone. A case-insensitive volume may take
// the new name for the old one: Wine and FAT then report success and leave the name as it was,
// and others refuse it as taken by the file itself. Either way the file goes through a temporary
// name beside it; a taken name that is another file (a folder that tells case apart) stays taken.
bool MoveCaseOnly(const std::wstring& from, const std::wstring& to, RenameSteps* steps,
                  std::string* error) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0) != 0) {
    const std::wstring listed = ListedName(to);
    // A folder that cannot be listed has nothing more to say than the rename's success.
    if (listed.empty() || listed == NameOf(to)) return true;
  } else if (const DWORD code = GetLastError();
             (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) || !SameFile(from, to)) {
    *error = SystemErrorText(code);
    return false;
  }
  return MoveThroughTemporaryName(from, to, steps, error);
}

bool IsCaseOnlyChange(const std::wstring& from, const std::wstring& to) {
  return from != to && CompareStringOrdinal(from.data(), static_cast<int>(from.size()), to.data(),
                                            static_cast<int>(to.size()), TRUE) == CSTR_EQUAL;
}

bool MoveWithoutReplacing(const std::wstring& from, const std::wstring& to, RenameSteps* steps,
                          std::string* error) {
  if (IsCaseOnlyChange(from, to)) return MoveCaseOnly(from, to, steps, error);
  return Move(from, to, error);
}

// Renames the file open at `file` (with DELETE access) to `to`, an extended-length path, never
// replacing: what MoveFileExW does once it has opened the file itself.
bool MoveOpenFile(HANDLE file, const std::wstring& to, std::string* error) {
  // The call takes the system's own form of the path: \??\ where the extended form has \\?\.
  std::wstring target = to;
  if (InSystemNamespace(target)) target.replace(0, 4, L"\\??\\");
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
  if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())))
    return true;
  *error = SystemErrorText(GetLastError());
  return false;
}

// Reads up to `most` bytes of the open file `file` into `bytes`.
bool ReadUpTo(HANDLE file, std::size_t most, std::string* bytes, std::string* error) {
  constexpr std::size_t kChunk = 64 * 1024;
  while (bytes->size() < most) {
    const std::size_t had = bytes->size();
    bytes->resize(had + std::min(kChunk, most - had));
    DWORD got = 0;
    if (!ReadFile(file, bytes->data() + had, static_cast<DWORD>(bytes->size() - had), &got,
                  nullptr)) {
      *error = SystemErrorText(GetLastError());
      return false;
    }
    bytes->resize(had + got);
    if (got == 0) break;
  }
  return true;
}

class Win32Folder;
std::unique_ptr<Win32Folder> OpenSearch(std::wstring dir, Win32Folder* parent, std::string* error);

// One FindFirstFileExW search. The entry FindFirstFileExW delivered is handed out by the first
// Next(); FindNextFileW runs only when the walk asks for the following entry, that is after the
// sub-tree of the previous one is done. `dir` is the folder's extended-length path with its final
// separator, so that a child's path is that and the child's name as the listing spelt it.
// `parent` (null for a folder the caller named) is the search this one was opened from, which
// the walk closes only after this one.
class Win32Folder : public Folder {
 public:
  Win32Folder(HANDLE search, const WIN32_FIND_DATAW& first, std::wstring dir, Win32Folder* parent)
      : search_(search), data_(first), dir_(std::move(dir)), parent_(parent) {}
  ~Win32Folder() override {
    for (const OpenedChild& child : opened_) CloseHandle(child.file);
    FindClose(search_);
  }
  Win32Folder(const Win32Folder&) = delete;
  Win32Folder& operator=(const Win32Folder&) = delete;

  bool Next(DirEntry* entry) override {
    if (ended_) return false;
    if (first_pending_) {
      first_pending_ = false;
    } else if (!FindNextFileW(search_, &data_)) {
      ended_ = true;
      if (const DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES)
        listing_error_ = SystemErrorText(code);
      return false;
    }
    AssignUtf8(std::wstring_view(data_.cFileName, wcsnlen(data_.cFileName, MAX_PATH)), &name_);
    entry->name = name_;
    entry->attributes = data_.dwFileAttributes;
    entry->kind = EntryKind::kUnknown;
    return true;
  }

  std::string ListingError() const override { return listing_error_; }

  // From the attributes the search reported with the entry: asking the system again by path
  // would cost a call per entry.
  bool IsFolder(const DirEntry& entry, const std::string& /*path*/) override {
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }

  std::unique_ptr<Folder> OpenSubfolder(const DirEntry& entry, const std::string& /*dir_path*/,
                                        std::string* error) override {
    std::wstring child = ChildPath(entry.name);
    child += L'\\';
    // A link to a folder (a junction, a symbolic link) may lead back to a folder the walk is in,
    // which it would then walk again and again until the paths reached the system's limit.
    if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && LeadsToAnOpenFolder(child))
      return nullptr;
    std::unique_ptr<Win32Folder> folder = OpenSearch(std::move(child), this, error);
    if (folder)
      folder->through_reparse_point_ = (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return folder;
  }

  bool ChildExists(std::string_view name, const std::string& /*path*/) override {
    return PathExists(NewChildPath(name));
  }

  bool IsOneEntryUnderBothSpellings(std::string_view name, std::string_view new_name) override {
    const std::wstring path = ChildPath(name);
    return SameFile(path, NewChildPath(new_name));
  }

  bool ReadChild(std::string_view name, const std::string& /*path*/, std::size_t limit,
                 std::string* bytes, std::string* error) override {
    bytes->clear();
    HANDLE file = CreateFileW(NewChildPath(name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
        *error = SystemErrorText(code);
      return false;
    }
    const bool read = ReadUpTo(file, limit + 1, bytes, error);
    CloseHandle(file);
    return read;
  }

  // The entry is opened to be renamed as well, and kept open until it is: its rename then needs
  // no open of its own, and the identity costs the journal next to nothing. Where it cannot be
  // opened for that (another program holds it without sharing deletion), it is opened only to
  // be looked at, and renamed by its path.
  FileIdentity IdentityOf(std::string_view name, const std::string& /*path*/,
                          std::uint64_t /*listed_id*/) override {
    std::optional<std::uint32_t>& volume_serial = VolumeOwner()->volume_serial_;
    const std::wstring& path = ChildPath(name);
    HANDLE file = OpenEntry(path, DELETE);
    if (file == INVALID_HANDLE_VALUE) return IdentityAtPath(path, &volume_serial);
    opened_.push_back(OpenedChild{std::string(name), file});
    return IdentityOfOpen(file, &volume_serial);
  }

  // The entry renamed is the one IdentityOf opened, where it could: no other can take its place.
  bool RenameChild(std::string_view name, std::string_view new_name, const std::string& /*path*/,
                   const std::string& /*new_path*/, std::uint64_t /*listed_id*/, RenameSteps* steps,
                   std::string* error) override {
    const std::wstring from = ChildPath(name);
    const std::wstring& to = NewChildPath(new_name);
    if (HANDLE file = TakeOpened(name); file != nullptr) {
      const bool by_handle = !IsCaseOnlyChange(from, to);
      const bool moved = by_handle && MoveOpenFile(file, to, error);
      CloseHandle(file);
      if (by_handle) return moved;
    }
    return MoveWithoutReplacing(from, to, steps, error);
  }

 private:
  // Whether the folder `path` leads to is this one or one above it, all still being walked.
  bool LeadsToAnOpenFolder(const std::wstring& path) {
    const std::optional<FileKey> target = KeyOf(path, true);
    if (!target) return false;
    for (Win32Folder* folder = this; folder != nullptr; folder = folder->parent_) {
      if (folder->Key() == target) return true;
    }
    return false;
  }

  // The entry `name` as IdentityOf left it open, now the caller's to close; null when it is not.
  // Renames come in the order of their identities, so the one wanted is almost always first.
  HANDLE TakeOpened(std::string_view name) {
    for (auto child = opened_.begin(); child != opened_.end(); ++child) {
      if (child->name == name) {
        HANDLE file = child->file;
        opened_.erase(child);
        return file;
      }
    }
    return nullptr;
  }

  // The highest folder of the walk on this folder's volume, which keeps the volume's serial
  // number for all below it: a sub-folder lies on its parent's volume unless it was entered
  // through a reparse point (a mount point, a junction). So the volume is asked once per walk
  // rather than once per folder.
  Win32Folder* VolumeOwner() {
    Win32Folder* owner = this;
    while (owner->parent_ != nullptr && !owner->through_reparse_point_) owner = owner->parent_;
    return owner;
  }

  // Asked only when a link is met: most walks never need it.
  const std::optional<FileKey>& Key() {
    if (!key_known_) {
      key_ = KeyOf(dir_, true);
      key_known_ = true;
    }
    return key_;
  }

  // The system's path of a name the walk made. Without the prefix the system would drop the
  // name's final dots and blanks (an output extension typed with a blank after it); with it they
  // would stay and make a name other programs cannot open, so they are dropped here.
  const std::wstring& NewChildPath(std::string_view name) {
    child_ = dir_;
    AppendWide(name, &child_);
    while (child_.size() > dir_.size() && (child_.back() == L' ' || child_.back() == L'.'))
      child_.pop_back();
    return child_;
  }

  // The system's path of the child `name`. The entry just reported keeps the name as the listing
  // spelt it: UTF-8 cannot carry every name NTFS allows (a lone surrogate), so a folder with such
  // a name is still entered.
  const std::wstring& ChildPath(std::string_view name) {
    child_ = dir_;
    if (name.data() == name_.data() && name.size() == name_.size()) {
      child_ += data_.cFileName;
    } else {
      AppendWide(name, &child_);
    }
    return child_;
  }

  HANDLE search_;
  WIN32_FIND_DATAW data_;
  std::wstring dir_;
  Win32Folder* parent_;
  std::optional<FileKey> key_;
  bool key_known_ = false;
  std::string name_;    // the UTF-8 of data_.cFileName, which the reported entry views
  std::wstring child_;  // reused for each child's path
  // Entries opened by IdentityOf, waiting for their renames.
  struct OpenedChild {
    std::string name;
    HANDLE file;
  };
  std::deque<OpenedChild> opened_;
  bool through_reparse_point_ = false;
  std::optional<std::uint32_t> volume_serial_;  // of VolumeOwner(), asked at the first identity
  bool first_pending_ = true;
  bool ended_ = false;
  std::string listing_error_;
};

// The basic level leaves out the short 8.3 names, which the walk never uses and which cost the
// file system a lookup per entry; the large fetch asks for many entries per call.
std::unique_ptr<Win32Folder> OpenSearch(std::wstring dir, Win32Folder* parent, std::string* error) {
  const std::wstring mask = dir + L'*';
  WIN32_FIND_DATAW first;
  HANDLE search = FindFirstFileExW(mask.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder with nothing in it at all (a drive's empty root) is no failure.
    if (const DWORD code = GetLastError(); code != ERROR_FILE_NOT_FOUND)
      *error = SystemErrorText(code);
    return nullptr;
  }
  return std::make_unique<Win32Folder>(search, first, std::move(dir), parent);
}

// GetFullPathNameW, asked twice when the first buffer is too small; empty when it fails.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the room it needs, its NUL included
  }
  return std::wstring();
}

}  // namespace

std::wstring ExtendedLengthPath(std::string_view path) {
  std::wstring wide = WideFromUtf8(path);
  if (InSystemNamespace(wide)) return wide;
  std::wstring full = FullPath(wide);
  // What the system cannot make whole goes to it as given, so that it says what is wrong.
  if (full.empty()) return wide;
  if (InSystemNamespace(full)) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A path that cannot be examined is taken for a file, as the program always has: its rename
// then fails and is reported with the system's reason.
PathKind Win32FileSystem::KindOf(const std::string& path, std::string* /*error*/) {
  return IsFolderPath(ExtendedLengthPath(path)) ? PathKind::kFolder : PathKind::kNotFolder;
}

std::unique_ptr<Folder> Win32FileSystem::OpenFolder(const std::string& dir_path,
                                                    std::string* error) {
  std::wstring dir = ExtendedLengthPath(dir_path);
  if (dir.empty() || dir.back() != L'\\') dir += L'\\';
  return OpenSearch(std::move(dir), nullptr, error);
}

bool Win32FileSystem::Exists(const std::string& path) {
  return PathExists(ExtendedLengthPath(path));
}

bool Win32FileSystem::IsOneEntryUnderBothSpellings(const std::string& path,
                                                   const std::string& new_path) {
  return SameFile(ExtendedLengthPath(path), ExtendedLengthPath(new_path));
}

// Paths named one by one (a selection sent from Explorer) mostly share a folder, whose volume is
// asked once.
FileIdentity Win32FileSystem::IdentityOf(const std::string& path) {
  const std::wstring wide = ExtendedLengthPath(path);
  const std::wstring_view folder = std::wstring_view(wide).substr(0, wide.rfind(L'\\') + 1);
  if (folder != serial_folder_) {
    serial_folder_ = folder;
    volume_serial_.reset();
  }
  return IdentityAtPath(wide, &volume_serial_);
}

bool Win32FileSystem::ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                               std::string* error) {
  bytes->clear();
  HANDLE file = CreateFileW(ExtendedLengthPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = SystemErrorText(GetLastError());
    return false;
  }
  const bool read = ReadUpTo(file, limit + 1, bytes, error);
  CloseHandle(file);
  return read;
}

bool Win32FileSystem::Rename(const std::string& path, const std::string& new_path,
                             const FileIdentity* counted, RenameSteps* steps, std::string* error) {
  if (counted != nullptr && !counted->Matches(IdentityOf(path))) {
    *error = kChangedSinceCounted;
    return false;
  }
  return MoveWithoutReplacing(ExtendedLengthPath(path), ExtendedLengthPath(new_path), steps, error);
}

std::optional<FileIdentity> Win32IdentityOfOpenFile(void* file, std::uint32_t volume_serial,
                                                    bool* directory) {
  // The index alone, without the volume that GetFileInformationByHandle asks for each time.
  FILE_INTERNAL_INFORMATION internal = {};
  IO_STATUS_BLOCK status = {};
  FILE_BASIC_INFO basic = {};
  FILE_STANDARD_INFO standard = {};
  if (!NT_SUCCESS(NtQueryInformationFile(file, &status, &internal, sizeof internal,
                                         FileInternalInformation)) ||
      !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return std::nullopt;
  }
  if (directory != nullptr) *directory = standard.Directory != FALSE;
  // Spread over all 64 bits, the serial cannot cancel out against the index's low bits, where
  // the indexes of two volumes agree most often.
  const std::uint64_t volume = static_cast<std::uint64_t>(volume_serial) * 0x9E3779B97F4A7C15u;
  // From 100 ns steps since 1601 to nanoseconds since 1970, as on POSIX systems.
  constexpr std::int64_t k1601To1970 = 116444736000000000;
  return FileIdentity{static_cast<std::uint64_t>(internal.IndexNumber.QuadPart) ^ volume,
                      static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                      (basic.LastWriteTime.QuadPart - k1601To1970) * 100, true};
}

std::uint32_t Win32VolumeSerialOf(void* file) {
  DWORD serial = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return 0;
  return serial;
}

}  // namespace extchanger
