#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// A name of a journal's folder as it is now.
struct NameNow {
  std::optional<FileIdentity> identity;  // nullopt when nothing carries the name
  bool empty_file = false;               // an empty regular file: what a placeholder is
};

// One folder the records of a journal name, open for the undo. Names are names within it.
class UndoFolder {
 public:
  virtual ~UndoFolder() = default;

  // What carries `name` now, a link taken as itself.
  virtual NameNow Look(const std::string& name) = 0;
  // Removes the entry `name`. False with `error` in the system's words.
  virtual bool Remove(const std::string& name, std::string* error) = 0;
  // Renames `from` to `to` in this folder, never replacing another entry. False with `error`.
  virtual bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                                      std::string* error) = 0;
  // Whether the folder's listing holds an entry spelled exactly `name`, byte for byte. A
  // case-insensitive folder finds `name` under any spelling; its listing tells which.
  virtual bool ListsExactly(std::string_view name) = 0;
};

// The file system an undo puts names back in.
class UndoFileSystem {
 public:
  virtual ~UndoFileSystem() = default;

  // Opens the folder at `path`, absolute and ending with its separator, as a journal holds it.
  // Null with `error` when it cannot be opened.
  virtual std::unique_ptr<UndoFolder> OpenFolder(const std::string& path, std::string* error) = 0;
  // The system's words for a name that another entry holds, and for one that nothing holds.
  virtual std::string TakenText() const = 0;
  virtual std::string MissingText() const = 0;
};

}  // namespace extchanger
