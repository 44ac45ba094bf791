/*
 * Makes, reads, lists and removes files and folders at paths too long for the plain Windows calls,
 * so that tests can set up deep trees and clear them away. Paths come in as UTF-8 and go through
 * Long, which widens and prefixes them, before they reach the system. Clearing and removing share
 * one recursive walk that visits children first and does not follow links. FolderLink tries the
 * system's own call and falls back to the host's tools under Wine, remembering which way worked so
 * that its destructor can undo it the same way.
 */
#include "testing/long_paths_win32.h"

#include <windows.h>

#include <algorithm>

#include "core/wide_text_win32.h"

namespace extchanger::testing {
namespace {

// The prefix also turns off the system's tidying of paths: "/" is not turned into "\" and ".." is
// not resolved, which is why callers must pass absolute paths spelt with "\".
std::wstring Long(const std::string& path) { return L"\\\\?\\" + WideFromUtf8(path); }

// Calls `visit` for every entry below `folder` (a \\?\ path), children before their folder.
template <typename Visit>
void ForEachBelow(const std::wstring& folder, const Visit& visit) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A folder that cannot be listed is passed over silently, so callers are not told that something
  // was left below it.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    // Following "." or ".." would send the walk round in circles or up out of the folder.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    // A link is visited, never entered: it may lead back up.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      ForEachBelow(path, visit);
    }
    // Comes after the recursion, because RemoveDirectoryW takes only an empty folder: the contents
    // have to be gone before RemoveBelow reaches the folder itself.
    visit(path, data.dwFileAttributes);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

bool MakeFolderAt(const std::string& path) {
  return CreateDirectoryW(Long(path).c_str(), nullptr) != 0;
}

bool MakeFileAt(const std::string& path, const std::string& content) {
  // CREATE_NEW makes the call fail when the name is taken, so a test cannot overwrite a file by
  // mistake.
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content needs no write. Otherwise a short write counts as failure too, though the file
  // then stays behind.
  const bool wrote =
      content.empty() ||
      (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
       written == content.size());
  CloseHandle(file);
  return wrote;
}

bool ExistsAt(const std::string& path) {
  // Asks only for attributes, so folders count as existing just as files do.
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileAt(const std::string& path) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. An error part way
  // ends it as well, and what was read up to then is returned.
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    content.append(buffer, got);
  CloseHandle(file);
  return content;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((Long(folder) + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // Sorted by the bytes of the UTF-8 names, so the result does not depend on the listing's order;
  // capitals come before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FolderChain(const std::string& first, std::size_t count,
                                     std::size_t length) {
  std::vector<std::string> names{first};
  for (std::size_t i = 0; i < count; ++i) {
    // The letter follows from the index, so it stays within a to z only for counts up to 26.
    names.push_back(std::string(length, static_cast<char>('a' + i)));
  }
  return names;
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string MakeDeepFolder(const std::string& base, std::size_t length, std::size_t name_length) {
  std::string path = base;
  // Each round adds a separator and one name. From a base of 10 characters with names of 64, a
  // length of 200 takes three folders: 75, 140, then 205. After z the letters start again at a.
  for (char letter = 'a'; path.size() < length;
       letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1)) {
    path += "\\" + std::string(name_length, letter);
    // Gives up with an empty string; the folders made up to then remain.
    if (!MakeFolderAt(path)) return std::string();
  }
  return path;
}

namespace {

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Long(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The host's name of `path` where Wine runs this program, else empty.
std::string HostPath(const std::string& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  // Wine's kernel32 exports this function and Windows' does not, so a null result means that there
  // is no host to ask.
  const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return std::string();
  char* name = unix_name(WideFromUtf8(path).c_str());
  std::string host = name != nullptr ? name : "";
  // The name was allocated on the process heap and is the caller's to free, which is done only
  // after it has been copied into host.
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

// Runs a program of the host (Wine starts one as it is, given its path on drive Z:) and waits.
void RunOnHost(const std::string& line) {
  // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
  // changed.
  std::wstring wide_line = WideFromUtf8(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, wide_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return;
  }
  // Waits ten seconds at most, and the program's exit code is not passed on. The constructor
  // therefore looks for the link itself to learn whether it worked.
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

FolderLink::FolderLink(const std::string& link, const std::string& target) : link_(link) {
  CreateSymbolicLinkW(Long(link).c_str(), Long(target).c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Judged by what is on disk and not by the call's return value, since the call may make nothing.
  made_ = IsLink(link);
  if (made_) return;
  // The link does not exist yet; its folder does.
  const std::size_t cut = link.rfind('\\');
  const std::string host_target = HostPath(target);
  const std::string host_folder = HostPath(link.substr(0, cut));
  if (host_target.empty() || host_folder.empty()) return;
  // The link's name is joined on in the host's spelling: for C:\t\l the folder C:\t is translated
  // and "/l" added. The quotes keep paths with spaces in one piece.
  RunOnHost("Z:\\bin\\ln -s \"" + host_target + "\" \"" + host_folder + "/" + link.substr(cut + 1) +
            "\"");
  by_host_ = true;
  // Wine finds names through a cache of the folder that trusts its time stamp, to the second:
  // a name the host made within the second of the folder's last change shows a little later.
  for (int waited = 0; !(made_ = IsLink(link)) && waited < 2000; waited += 50) Sleep(50);
}

FolderLink::~FolderLink() {
  // A link that was never seen is not removed, by either way.
  if (!made_) return;
  if (!by_host_) {
    // Removes the link alone; the target folder and its contents stay.
    RemoveDirectoryW(Long(link_).c_str());
    return;
  }
  const std::size_t cut = link_.rfind('\\');
  const std::string host_folder = HostPath(link_.substr(0, cut));
  if (!host_folder.empty())
    RunOnHost("Z:\\bin\\rm -f \"" + host_folder + "/" + link_.substr(cut + 1) + "\"");
}

void ClearAttributesBelow(const std::string& folder) {
  ForEachBelow(Long(folder), [](const std::wstring& path, DWORD) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  });
}

void RemoveBelow(const std::string& folder) {
  ForEachBelow(Long(folder), [](const std::wstring& path, DWORD attributes) {
    // Has to come before the delete, which a read-only file would refuse.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A link to a folder carries the directory attribute too, so it goes this way, and its target
    // is left untouched.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  });
}

}  // namespace extchanger::testing
