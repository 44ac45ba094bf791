#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace extchanger {

// Attribute bits a folder search reports, with the values Windows gives them.
enum FileAttribute : std::uint32_t {
  kAttributeReadOnly = 0x01,
  kAttributeHidden = 0x02,
  kAttributeSystem = 0x04,
  kAttributeDirectory = 0x10,
  kAttributeArchive = 0x20,
};

// What a listing knows of an entry's kind without asking the system again.
enum class EntryKind { kUnknown, kFolder, kNotFolder };

// What a path the caller named turned out to be.
enum class PathKind { kFolder, kNotFolder, kMissing };

// What tells one file from another where a journal must find it again: the inode number, and
// where the file system's numbers cannot be trusted to last (FUSE and network file systems
// number files per mount), also its size and modification time.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  bool has_attributes = false;
  // The device of the file system that holds the file; 0 where it is not known.
  std::uint64_t device = 0;

  // Whether `other`, as the file system shows it now, is this file.
  bool Matches(const FileIdentity& other) const {
    if (device != 0 && other.device != 0 && device != other.device) return false;
    if (inode == other.inode) return true;
    return has_attributes && size == other.size && mtime_ns == other.mtime_ns;
  }
};

// Why a file or folder the caller named was left alone: what the path names now is not what
// the counting pass found there.
inline constexpr std::string_view kChangedSinceCounted = "it changed since it was counted";

// How a rename takes more than one name-changing call where the file system offers no
// rename that refuses to replace, or sees the old and the new name as one.
enum class RenameMethod : std::uint8_t {
  // A hard link under the new name, then the old name removed.
  kThroughLink = 'L',
  // The new name claimed by an empty file created exclusively, then the file renamed over it.
  kOverPlaceholder = 'H',
  // The new name differs from the old in letter case alone, on a file system that takes both
  // for one name: old name, then a temporary name beside it, then the new name.
  kThroughTemporaryName = 'T',
};

// What the middle name of a kThroughTemporaryName rename adds to the new name, beside the file.
inline constexpr std::string_view kTemporaryNameSuffix = ".extchanger-renaming";

// The temporary name a rename of a name to one differing in letter case alone passes through,
// beside the file: a file system that takes both names for one cannot go there directly.
inline std::string TemporaryNameFor(std::string_view new_name) {
  return std::string(new_name) + std::string(kTemporaryNameSuffix);
}

// Hears of a rename that is about to take more than one call, before the first, so that each
// state it passes through can be found again.
class RenameSteps {
 public:
  virtual ~RenameSteps() = default;
  // False (with `error` set) when the steps cannot be recorded; the file then keeps its name.
  virtual bool WillTakeSteps(RenameMethod method, std::string* error) = 0;
};

// One entry as a folder search reports it.
struct DirEntry {
  // Valid until the next call of Next() on the search that reported it.
  std::string_view name;
  std::uint32_t attributes = 0;
  EntryKind kind = EntryKind::kUnknown;
  // The file's number in its file system where the listing gives one (an inode), else 0.
  std::uint64_t file_id = 0;
};

// One open folder search. Destroying it closes the search, exactly once.
//
// The walk passes each child both as the name inside this folder and as its whole path (this
// folder's path, the separator, the name), so each platform uses whichever its calls want.
class Folder {
 public:
  virtual ~Folder() = default;

  // Fetches the next entry in the system's order. False at the end of the listing and on any
  // failure, after which the search reports nothing more. "." and ".." may be reported.
  virtual bool Next(DirEntry* entry) = 0;

  // Once Next() has returned false: empty when the listing came to its end, otherwise the
  // system's words for what stopped it.
  virtual std::string ListingError() const = 0;

  // Directory test of an entry just reported by Next().
  virtual bool IsFolder(const DirEntry& entry, const std::string& path) = 0;

  // Opens the search of a child folder; `dir_path` is its path followed by the separator.
  // Null when it cannot be listed or holds no entry at all; `error` is then set to the system's
  // words when it could not be listed, and left empty when there was nothing to list.
  virtual std::unique_ptr<Folder> OpenSubfolder(const DirEntry& entry, const std::string& dir_path,
                                                std::string* error) = 0;

  // Whether this folder holds an entry called `name` (whose whole path is `path`).
  virtual bool ChildExists(std::string_view name, const std::string& path) = 0;

  // Reads the file `name` in this folder (whose whole path is `path`) into `bytes`: all of it,
  // or its first `limit` + 1 bytes when it is longer, so that the caller can tell. False when
  // there is no such entry (`error` left empty) or it cannot be read (`error` set to the
  // system's words). A link is not followed.
  virtual bool ReadChild(std::string_view name, const std::string& path, std::size_t limit,
                         std::string* bytes, std::string* error) = 0;

  // Whether `name` and `new_name`, both children of this folder and equal but for letter
  // case, are one entry that a case-insensitive volume shows under both spellings. Where the
  // platform's folders tell every spelling apart, they never are.
  virtual bool IsOneEntryUnderBothSpellings(std::string_view /*name*/,
                                            std::string_view /*new_name*/) {
    return false;
  }

  // What identifies this folder itself: its device and inode, all zero where the platform
  // tells neither.
  virtual FileIdentity Identity() { return FileIdentity{}; }

  // What identifies the child `name` (whose whole path is `path`) that the listing reported
  // with `listed_id`; the identity an undo will find again.
  virtual FileIdentity IdentityOf(std::string_view name, const std::string& path,
                                  std::uint64_t listed_id) = 0;

  // Whether each call in this folder waits for a round trip (a FUSE or network mount), so that
  // renames of its children end sooner made side by side than one after another. Asked on the
  // walk's thread before such renames; a folder that says yes is ready for IdentityOf and
  // RenameChild from several threads at once (and for Identity from the walk's thread in
  // between) until the walk next lists it or opens, tests or reads a child.
  virtual bool ReadyForConcurrentRenames() { return false; }

  // Renames a child of this folder within this folder. Never replaces an existing entry;
  // `steps` (may be null) hears of a rename that takes more than one call before it starts.
  // `listed_id` is the number the listing gave the entry (0: none). Where another user may
  // change the folder, what the call renamed must be that entry and no folder: one put in its
  // place in the instant of the rename gets its name back. True when the entry now carries the
  // new name; otherwise `error` holds the system's words.
  virtual bool RenameChild(std::string_view name, std::string_view new_name,
                           const std::string& path, const std::string& new_path,
                           std::uint64_t listed_id, RenameSteps* steps, std::string* error) = 0;
};

// The file system as a conversion run sees it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What a path the caller named is. kMissing only where the platform tells a missing path
  // from a file; `error` then holds the system's words.
  virtual PathKind KindOf(const std::string& path, std::string* error) = 0;

  // Opens the search of a folder the caller named; `dir_path` is its path followed by the
  // separator. Null when it cannot be listed or holds no entry at all, with `error` as for
  // Folder::OpenSubfolder().
  virtual std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) = 0;

  // Whether anything is called `path`; a link counts, wherever it points.
  virtual bool Exists(const std::string& path) = 0;

  // As Folder::IsOneEntryUnderBothSpellings, for paths the caller named.
  virtual bool IsOneEntryUnderBothSpellings(const std::string& /*path*/,
                                            const std::string& /*new_path*/) {
    return false;
  }

  // What identifies the file at a path the caller named.
  virtual FileIdentity IdentityOf(const std::string& path) = 0;

  // Reads the file at a path the caller named, as Folder::ReadChild does, but a link is
  // followed (as for every path the caller names) and a missing file is an error too.
  virtual bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                        std::string* error) = 0;

  // Renames a path the caller named, as Folder::RenameChild does. `counted` (may be null) is
  // the file the counting pass found at `path`; anything else found there keeps its name,
  // with kChangedSinceCounted as the error.
  virtual bool Rename(const std::string& path, const std::string& new_path,
                      const FileIdentity* counted, RenameSteps* steps, std::string* error) = 0;
};

}  // namespace extchanger
