#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace extchanger {

// UTF-16LE code units (two bytes each; an odd last byte is not read) as UTF-8. A surrogate
// without its partner, which Windows lets names and values hold, becomes the three bytes UTF-8
// would give its number, so that Utf8ToUtf16Le gives back the very same units.
std::string Utf16LeToUtf8(std::string_view units);

// UTF-8 as UTF-16LE code units, the three-byte forms of lone surrogates included; nullopt when
// `text` is not UTF-8 of that kind.
std::optional<std::string> Utf8ToUtf16Le(std::string_view text);

// Whether `text` is UTF-8 as the standard has it: no lone surrogates, no overlong forms.
bool IsUtf8(std::string_view text);

}  // namespace extchanger
