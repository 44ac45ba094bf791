#pragma once

#include <memory>
#include <string>

#include "undo/undo_file_system.h"

namespace extchanger {

// Names put back through the wide calls with long paths, by the run's own rename (MoveFileExW
// without replacing); identities as the run took them (the volume's serial number and the
// file's index, size and last-write time), the volume asked once per folder. The run records
// no identity of a folder here, so a folder is found by its path.
class Win32UndoFileSystem : public UndoFileSystem {
 public:
  std::unique_ptr<UndoFolder> OpenFolder(const RecordedFolder& folder,
                                         UndoTrouble* trouble) override;
  std::string TakenText() const override;
  std::string MissingText() const override;
};

}  // namespace extchanger
