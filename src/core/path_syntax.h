#pragma once

#include <array>
#include <string_view>

namespace extchanger {

// How the platform's paths are spelt, as far as finding an extension needs it.
struct PathSyntax {
  // Separator the walk puts between a folder's path and an entry's name.
  char separator;
  // Bytes that end the backward search for an extension's "." (the separator among them),
  // as a table because the search runs over every name of a walk.
  std::array<bool, 256> delimiters;
  // Bytes that start a two-byte character in the system's code page; all false where it has none.
  std::array<bool, 256> lead_bytes;
  // Whether any byte is a lead byte, so single-byte systems never pay for pairing.
  bool double_byte;
  // Bytes the system takes for a separator between a folder and a name: an extension holding
  // one would move files instead of renaming them.
  std::string_view separators;
};

// The running system's syntax, settled once per process.
const PathSyntax& NativePathSyntax();

// "/" separates; no code page in use on Linux puts "." or "/" inside a character.
PathSyntax PosixPathSyntax();

// "\" and ":" end the search; "\" and "/" both separate; `lead_bytes` as the ANSI code page reports
// them.
PathSyntax WindowsPathSyntax(const std::array<bool, 256>& lead_bytes);

}  // namespace extchanger
