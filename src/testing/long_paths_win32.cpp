#include "testing/long_paths_win32.h"

#include <windows.h>

#include <algorithm>

#include "core/wide_text_win32.h"

namespace extchanger::testing {
namespace {

std::wstring Long(const std::string& path) { return L"\\\\?\\" + WideFromUtf8(path); }

// Calls `visit` for every entry below `folder` (a \\?\ path), children before their folder.
template <typename Visit>
void ForEachBelow(const std::wstring& folder, const Visit& visit) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    // A link is visited, never entered: it may lead back up.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      ForEachBelow(path, visit);
    }
    visit(path, data.dwFileAttributes);
  } while (FindNextFileW(search, &data));
  FindClose(search);
}

}  // namespace

bool MakeFolderAt(const std::string& path) {
  return CreateDirectoryW(Long(path).c_str(), nullptr) != 0;
}

bool MakeFileAt(const std::string& path, const std::string& content) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool wrote =
      content.empty() ||
      (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
       written == content.size());
  CloseHandle(file);
  return wrote;
}

bool ExistsAt(const std::string& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFileAt(const std::string& path) {
  HANDLE file = CreateFileW(Long(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string content;
  char buffer[4096];
  DWORD got = 0;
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
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeDeepFolder(const std::string& base, std::size_t length, std::size_t name_length) {
  std::string path = base;
  for (char letter = 'a'; path.size() < length;
       letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1)) {
    path += "\\" + std::string(name_length, letter);
    if (!MakeFolderAt(path)) return std::string();
  }
  return path;
}

void ClearAttributesBelow(const std::string& folder) {
  ForEachBelow(Long(folder), [](const std::wstring& path, DWORD) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  });
}

void RemoveBelow(const std::string& folder) {
  ForEachBelow(Long(folder), [](const std::wstring& path, DWORD attributes) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  });
}

}  // namespace extchanger::testing
