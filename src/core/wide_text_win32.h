#pragma once

#include <string>
#include <string_view>

namespace extchanger {

// The program's strings are UTF-8 on Windows as on Linux; the system's wide calls take UTF-16.
// These convert at the call that needs it, so no string of the run is ever in a legacy code page.

// Appends the UTF-16 of `utf8` to `wide`. Bytes that are no UTF-8 become U+FFFD.
void AppendWide(std::string_view utf8, std::wstring* wide);

// The UTF-16 of `utf8`.
std::wstring WideFromUtf8(std::string_view utf8);

// Sets `utf8` to the UTF-8 of `wide`, reusing its storage. A lone surrogate, which NTFS allows in
// a name, becomes U+FFFD.
void AssignUtf8(std::wstring_view wide, std::string* utf8);

// The UTF-8 of `wide`.
std::string Utf8FromWide(std::wstring_view wide);

// The system's own words for the error `code` (a GetLastError value), as the user would read
// them in any other program.
std::string SystemErrorText(unsigned long code);

}  // namespace extchanger
