#include "core/wide_text_win32.h"

#include <windows.h>

namespace extchanger {

// One call each way: the result is never longer than an upper bound known beforehand (a UTF-8
// byte gives at most one UTF-16 unit; a unit at most three bytes), so the room is made first and
// the rest cut off afterwards.
void AppendWide(std::string_view utf8, std::wstring* wide) {
  if (utf8.empty()) return;
  const std::size_t start = wide->size();
  wide->resize(start + utf8.size());
  const int written = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                          wide->data() + start, static_cast<int>(utf8.size()));
  wide->resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
}

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  AppendWide(utf8, &wide);
  return wide;
}

void AssignUtf8(std::wstring_view wide, std::string* utf8) {
  utf8->resize(wide.size() * 3);
  if (wide.empty()) return;
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8->data(),
                          static_cast<int>(utf8->size()), nullptr, nullptr);
  utf8->resize(static_cast<std::size_t>(written > 0 ? written : 0));
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  AssignUtf8(wide, &utf8);
  return utf8;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Utf8FromWide(std::wstring_view(buffer, length))
                                : "Error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace extchanger
