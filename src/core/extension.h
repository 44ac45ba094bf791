#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/path_syntax.h"

namespace extchanger {

// Offset of the "." that starts the extension of `path`, or npos when it has none. The extension
// runs from the last "." to the end, provided no delimiter stands after that "."; a delimiter
// byte that is the trail byte of a two-byte character does not count.
std::size_t FindExtension(std::string_view path, const PathSyntax& syntax);

// `path` with the byte a-z turned into A-Z; nothing else changes, no locale is consulted.
std::string UpperCased(std::string_view text);

// True when the extension of `path`, upper-cased, equals `input_ext` byte for byte.
bool ExtensionMatches(std::string_view path, std::string_view input_ext, const PathSyntax& syntax);

// The input field as the run compares it: upper-cased, with a "." put in front when missing.
std::string NormalizedInputExt(std::string_view field);

// The output field as files receive it: the case kept, with a "." put in front when missing.
std::string NormalizedOutputExt(std::string_view field);

// The first separator that `field` holds, or 0 when it holds none. A byte that is the trail
// byte of a two-byte character is part of that character, not a separator.
char SeparatorIn(std::string_view field, const PathSyntax& syntax);

// Writes into `new_path` the name `path` takes: everything in front of its extension's ".",
// or the whole path when it has no extension, followed by `output_ext`.
void FormNewName(std::string_view path, std::string_view output_ext, const PathSyntax& syntax,
                 std::string* new_path);

}  // namespace extchanger
