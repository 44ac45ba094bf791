#pragma once

#include <string>
#include <vector>

namespace extchanger::testing {

// Files and folders at any depth, for tests: every call goes to the system's wide calls with the
// \\?\ prefix, so paths well beyond 259 characters work on Windows as under Wine. Paths are
// absolute and UTF-8, spelt with "\".

// Makes the folder `path`; its parent must exist.
bool MakeFolderAt(const std::string& path);

// Makes the file `path` holding `content`; it must not exist yet.
bool MakeFileAt(const std::string& path, const std::string& content = "");

bool ExistsAt(const std::string& path);

// The file's content, empty when it cannot be read.
std::string ReadFileAt(const std::string& path);

// Names in `folder` as its listing spells them, in UTF-8, "." and ".." left out, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

// The folder names of a chain for a deep path: `first`, then `count` names of `length` letters
// each, the letter of their depth below `first` ("aaa...", "bbb...").
std::vector<std::string> FolderChain(const std::string& first, std::size_t count,
                                     std::size_t length);

// `text` written `times` times over: a name long in characters, or in bytes when `text` is a
// character that UTF-8 spells in several.
std::string Repeated(const std::string& text, std::size_t times);

// Makes a chain of folders below `base`, each named `name_length` times the letter of its depth
// ('a' for the first), until the last folder's path has at least `length` characters. Returns
// that folder's path.
std::string MakeDeepFolder(const std::string& base, std::size_t length,
                           std::size_t name_length = 64);

// A symbolic link to a folder, for as long as this object lives. Windows makes it where the
// user may (developer mode); under Wine, whose symbolic-link calls make nothing, the host's `ln`
// does, which Wine shows as a link, and the host's `rm` takes it away again.
class FolderLink {
 public:
  FolderLink(const std::string& link, const std::string& target);
  ~FolderLink();
  FolderLink(const FolderLink&) = delete;
  FolderLink& operator=(const FolderLink&) = delete;

  // False when no link could be made here.
  bool made() const { return made_; }

 private:
  std::string link_;
  bool made_ = false;
  bool by_host_ = false;
};

// Takes away the attributes a test gave below `folder`, so that it can be removed (a read-only
// file cannot be deleted).
void ClearAttributesBelow(const std::string& folder);

// Removes everything below `folder`, however deep, attributes that keep a file from going
// (read-only) taken away first.
void RemoveBelow(const std::string& folder);

}  // namespace extchanger::testing
