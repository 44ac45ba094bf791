#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace extchanger::testing {

// A path as the program quotes it on standard error. Only for paths the quoting leaves alone
// (no quote, no control byte): the quoting rules themselves have tests of their own.
inline std::string PlainQuoted(const std::string& path) {
  const bool plain = std::none_of(path.begin(), path.end(), [](char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return byte == '\'' || value < 0x20 || value == 0x7f;
  });
  EXPECT_TRUE(plain) << "not a plain path: " << path;
  return "'" + path + "'";
}

// The lines the program writes on standard error for what it could not do.
inline std::string CannotRename(const std::string& from, const std::string& to,
                                const std::string& reason) {
  return "extchanger: cannot rename " + PlainQuoted(from) + " to " + PlainQuoted(to) + ": " +
         reason + "\n";
}

inline std::string CannotReadFolder(const std::string& folder, const std::string& reason) {
  return "extchanger: cannot read folder " + PlainQuoted(folder) + ": " + reason + "\n";
}

inline std::string CannotAccess(const std::string& path, const std::string& reason) {
  return "extchanger: cannot access " + PlainQuoted(path) + ": " + reason + "\n";
}

// The lines of `text`, each with its newline if it has one, sorted: within a folder the walk
// follows the file system's order, which a test does not choose.
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace extchanger::testing
