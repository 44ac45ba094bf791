#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace extchanger {

// How the platform's paths are spelt, as far as finding an extension needs it.
struct PathSyntax {
  // Separator the walk puts between a folder's path and an entry's name.
  char separator;
  // Bytes that end the backward search for an extension's "." (the separator among them),
  // as a table because the search runs over every name of a walk.
  std::array<bool, 256> delimiters;
  // Bytes the system takes for a separator between a folder and a name: an extension holding
  // one would move files instead of renaming them.
  std::string_view separators;
  // Bytes after which a name begins: the separators, and on Windows the ":" of a drive-relative
  // path such as "C:a.img".
  std::string_view name_starts_after;
};

// `path` without the separators that end it; a path that is all separators keeps one.
std::string_view WithoutTrailingSeparators(std::string_view path, const PathSyntax& syntax);

// The length of the folder part of `path`, up to the byte after which its last name begins;
// separators that end the path belong to the named thing itself. 0 for a name alone.
std::size_t FolderPartLength(std::string_view path, const PathSyntax& syntax);

// The running system's syntax, settled once per process.
const PathSyntax& NativePathSyntax();

// "/" separates; no code page in use on Linux puts "." or "/" inside a character.
PathSyntax PosixPathSyntax();

// "\" and ":" end the search; "\" and "/" both separate. The run's strings are UTF-8 whatever the
// system's code page (the file system converts at each call), and no byte of a UTF-8 character
// stands for "\", ":", "/" or ".": a double-byte code page's lead and trail bytes never reach
// the search, so it reads every byte as a character of its own.
PathSyntax WindowsPathSyntax();

}  // namespace extchanger
