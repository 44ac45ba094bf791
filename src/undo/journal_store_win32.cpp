#include "undo/journal_store_win32.h"

#include <windows.h>
// The known folders' call uses the types of <windows.h>.
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/file_system_win32.h"
#include "core/path_syntax.h"
#include "core/wide_text_win32.h"
#include "undo/unique_handle_win32.h"

namespace extchanger {
namespace {

// FOLDERID_LocalAppData, defined here: the uuid library that holds it also holds GUIDs the
// window's accessibility library defines, and linking both would define those twice.
constexpr GUID kLocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};

// C:\x passes, as does a path that starts with two backslashes; C:x and C:/x do not.
bool IsAbsolute(std::string_view path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.starts_with("\\\\");
}

// Creates `folder` and its missing parents. A folder created here inherits the permissions of
// the user's own application data folder, which no other user may read.
bool MakeFolders(const std::string& folder, DWORD* error) {
  const std::wstring wide = ExtendedLengthPath(folder);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  *error = GetLastError();
  // A folder already there is success, but a file of that name is not, since no journal could be
  // created under it.
  if (*error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return true;
    *error = ERROR_DIRECTORY;
    return false;
  }
  // Climbs only when a parent is missing. For C:\a\b\c with only C:\a there, the inner call
  // creates C:\a\b and the retry below creates c. A separator before index 3 means the parent is
  // the drive itself, where the climb ends.
  const std::size_t separator = folder.find_last_of('\\');
  if (*error != ERROR_PATH_NOT_FOUND || separator == std::string::npos || separator < 3)
    return false;
  if (!MakeFolders(folder.substr(0, separator), error)) return false;
  // Another process may have created the folder since the first try, so finding it there counts as
  // success.
  if (CreateDirectoryW(wide.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return true;
  *error = GetLastError();
  return false;
}

class Win32JournalFile : public JournalFile {
 public:
  explicit Win32JournalFile(UniqueHandle file) : file_(std::move(file)) {}

  std::uint64_t size() const override {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file_.get(), &size)) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  // Returns true with fewer bytes than asked for when the file ends first, so the caller must
  // check the size of `out`. False means a read that failed, whose code is kept for ReadError.
  bool ReadAt(std::uint64_t offset, std::size_t length, std::string* out) override {
    out->resize(length);
    std::size_t got = 0;
    while (got < length) {
      OVERLAPPED at = {};
      // The 64-bit offset goes in as two halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
      // Adding `got` resumes after a short read.
      at.Offset = static_cast<DWORD>(offset + got);
      at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
      DWORD read = 0;
      // ReadFile takes a 32-bit count, so a larger request is split into pieces of at most 1 GiB.
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
      if (!ReadFile(file_.get(), out->data() + got, wanted, &read, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        read_error_ = GetLastError();
        return false;
      }
      if (read == 0) break;
      got += read;
    }
    out->resize(got);
    return true;
  }

  bool Append(std::string_view bytes, std::string* error) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      // At the end of the file, wherever ReadAt left the file's position.
      OVERLAPPED at_end = {};
      at_end.Offset = 0xFFFFFFFF;
      at_end.OffsetHigh = 0xFFFFFFFF;
      if (!WriteFile(file_.get(), bytes.data(), wanted, &written, &at_end)) {
        *error = SystemErrorText(GetLastError());
        return false;
      }
      // A write that takes nothing would loop forever; the disk has no room for it.
      if (written == 0) {
        *error = SystemErrorText(ERROR_DISK_FULL);
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }

  bool Sync(std::string* error) override {
    if (FlushFileBuffers(file_.get())) return true;
    *error = SystemErrorText(GetLastError());
    return false;
  }

  std::string ReadError() const override { return SystemErrorText(read_error_); }

 private:
  UniqueHandle file_;
  DWORD read_error_ = 0;
};

// Opens a journal for `access` with no sharing but deletion: the lock.
UniqueHandle OpenExclusive(const std::string& path, DWORD access, DWORD disposition) {
  // Opening the reparse point itself keeps a link from leading elsewhere, and lets IsPlainFile see
  // the link's attribute instead of its target's.
  return UniqueHandle(CreateFileW(ExtendedLengthPath(path).c_str(), access, FILE_SHARE_DELETE,
                                  nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A plain file on a disk: not a pipe or a device, not a link, not a folder.
bool IsPlainFile(HANDLE file) {
  FILE_BASIC_INFO basic = {};
  return GetFileType(file) == FILE_TYPE_DISK &&
         GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
         (basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::string DefaultWin32JournalFolder() {
  std::string base;
  std::wstring variable(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", variable.data(),
                                                 static_cast<DWORD>(variable.size()));
    // A length below the buffer size means the value fit, or is 0 when there is none. Otherwise it
    // is the size needed, terminator included, and the loop tries again.
    if (length < variable.size()) {
      variable.resize(length);
      break;
    }
    variable.resize(length);
  }
  base = Utf8FromWide(variable);
  if (!IsAbsolute(base)) {
    base.clear();
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(kLocalAppData, 0, nullptr, &known))) {
      base = Utf8FromWide(known);
    }
    // The shell's string is to be freed whether or not the call succeeded; null is accepted.
    CoTaskMemFree(known);
  }
  if (base.empty()) return base;
  if (base.back() == '\\') base.pop_back();
  return base + "\\ExtChanger\\undo";
}

Win32JournalStore::Win32JournalStore(std::string folder) : folder_(std::move(folder)) {}

std::string Win32JournalStore::NoFolderReason() const {
  return "the folder for local application data is not known";
}

std::string Win32JournalStore::PathOf(const JournalName& journal) const {
  return folder_ + "\\" + journal.FileName();
}

bool Win32JournalStore::MakeFolder(std::string* error, bool* untrusted) {
  *untrusted = false;
  DWORD code = 0;
  if (MakeFolders(folder_, &code)) return true;
  *error = SystemErrorText(code);
  return false;
}

std::optional<std::vector<JournalName>> Win32JournalStore::List(std::string* error) {
  std::vector<JournalName> journals;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW(ExtendedLengthPath(folder_ + "\\*").c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return journals;
    *error = SystemErrorText(code);
    return std::nullopt;
  }
  do {
    // In a do-while, continue goes to the FindNextFileW test, so a skipped folder still advances
    // the search.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (std::optional<JournalName> journal = ParseJournalName(Utf8FromWide(data.cFileName))) {
      journals.push_back(std::move(*journal));
    }
  } while (FindNextFileW(search, &data));
  // Read before FindClose, which may replace the code that tells the end of the listing from a
  // failure.
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    *error = SystemErrorText(code);
    return std::nullopt;
  }
  // The search promises no order by age, and RemoveOldJournals walks this list from the back, so
  // the newest must be last.
  std::sort(journals.begin(), journals.end(),
            [](const JournalName& a, const JournalName& b) { return a.stem < b.stem; });
  return journals;
}

std::unique_ptr<JournalFile> Win32JournalStore::OpenLocked(const JournalName& journal,
                                                           OpenFailure* failure) {
  // Open for appending too, for an undo's marks of the renames it is done with; a journal
  // that may not be written can still be read.
  UniqueHandle file =
      OpenExclusive(PathOf(journal), GENERIC_READ | FILE_APPEND_DATA, OPEN_EXISTING);
  if (!file.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    file = OpenExclusive(PathOf(journal), GENERIC_READ, OPEN_EXISTING);
  }
  if (!file.valid()) {
    const DWORD code = GetLastError();
    failure->busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
    return nullptr;
  }
  if (!IsPlainFile(file.get())) return nullptr;
  return std::make_unique<Win32JournalFile>(std::move(file));
}

std::unique_ptr<JournalFile> Win32JournalStore::Create(const std::string& stem,
                                                       std::string_view header,
                                                       std::string* error) {
  std::string temporary;
  UniqueHandle file;
  // CREATE_NEW refuses a name already taken, such as one left by an earlier process with the same
  // id, so numbers 0 to 100 are tried before giving up. These names end in no journal suffix, so
  // List passes over them.
  for (int attempt = 0; !file.valid(); ++attempt) {
    temporary = folder_ + "\\starting-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(attempt);
    file = OpenExclusive(temporary, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (!file.valid() && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100)) {
      *error = SystemErrorText(GetLastError());
      return nullptr;
    }
  }
  auto journal = std::make_unique<Win32JournalFile>(std::move(file));
  if (!journal->Append(header, error)) {
    DeleteFileW(ExtendedLengthPath(temporary).c_str());
    return nullptr;
  }
  // Held open, the file can still be renamed: its only sharing is deletion, which a rename is.
  if (!MoveFileExW(ExtendedLengthPath(temporary).c_str(),
                   ExtendedLengthPath(PathOf(JournalName{stem, JournalState::kOpen})).c_str(), 0)) {
    *error = SystemErrorText(GetLastError());
    DeleteFileW(ExtendedLengthPath(temporary).c_str());
    return nullptr;
  }
  return journal;
}

bool Win32JournalStore::Mark(const JournalName& journal, JournalState state, std::string* error) {
  const JournalName marked{journal.stem, state};
  // With no flags, an existing file of the new name is not replaced; the rename fails instead.
  if (MoveFileExW(ExtendedLengthPath(PathOf(journal)).c_str(),
                  ExtendedLengthPath(PathOf(marked)).c_str(), 0)) {
    return true;
  }
  *error = SystemErrorText(GetLastError());
  return false;
}

void Win32JournalStore::Remove(const JournalName& journal) {
  DeleteFileW(ExtendedLengthPath(PathOf(journal)).c_str());
}

// Names sort by age: UTC time to the 100 ns the system counts in, then the process, for two
// runs in one instant.
std::string Win32JournalStore::NewStem() const {
  FILETIME now_file = {};
  GetSystemTimePreciseAsFileTime(&now_file);
  SYSTEMTIME now = {};
  FileTimeToSystemTime(&now_file, &now);
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(now_file.dwHighDateTime) << 32) | now_file.dwLowDateTime;
  char stem[64];
  // ticks % 10000000 is the part of the second in 100 ns units, and times 100 it is nanoseconds:
  // 1234567 gives .123456700. Zero padding makes text order follow time, and JournalWriterProcess
  // reads the number after the last dash.
  std::snprintf(stem, sizeof stem, "%04u%02u%02u-%02u%02u%02u.%09u-%lu", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond,
                static_cast<unsigned>(ticks % 10000000 * 100), GetCurrentProcessId());
  return stem;
}

bool Win32JournalStore::TakeCurrentFolder(std::string* /*error*/) { return true; }

std::string Win32JournalStore::AbsoluteFolder(std::string_view dir) const {
  std::string absolute(dir);
  // The system's own rule: the current folder of the path's drive, "." and ".." resolved, "/"
  // taken for "\". A path with the prefix goes to the system unchanged.
  if (!dir.starts_with("\\\\?\\")) {
    // An empty `dir` becomes ".", since GetFullPathNameW resolves no empty path.
    const std::wstring wide = WideFromUtf8(dir.empty() ? std::string_view(".") : dir);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) break;
      if (length < full.size()) {
        full.resize(length);
        absolute = Utf8FromWide(full);
        break;
      }
      full.resize(length);
    }
  }
  // A reader takes a folder path without its final separator for damage.
  if (absolute.empty() || absolute.back() != '\\') absolute += '\\';
  return absolute;
}

std::size_t Win32JournalStore::FolderPartLength(std::string_view path) const {
  return extchanger::FolderPartLength(path, WindowsPathSyntax());
}

std::uint64_t Win32JournalStore::FileSystemOf(const std::string& /*absolute_folder*/) const {
  return 0;
}

}  // namespace extchanger
