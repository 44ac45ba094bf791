#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "settings/registry.h"

namespace extchanger {

// The per-user branch kept in one text file in the registry's export format (REGEDIT4, or
// Windows' own), one section per key. A file that can be read is read: reading needs nothing
// more, and only a write needs the file and its folder writable. Every write rewrites the file
// atomically and keeps all other lines, its header and its encoding as they were; a write that
// would change nothing writes nothing. A file that cannot be read or parsed is never
// overwritten, and the key's failures say which file, which line and why. When the file is a
// symbolic link, or a chain of them, the file at the end is the one rewritten, and the links
// stay.
class FileRegistry : public RegistryRoot {
 public:
  explicit FileRegistry(std::string file_path);

  std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) override;
  // The file is read once, when the key opens.
  std::unique_ptr<RegistryKey> OpenKeyToLoad(std::string_view path) override;

 private:
  std::unique_ptr<RegistryKey> OpenKey(std::string_view path, bool to_load);

  std::string file_path_;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/Morlan/registry.reg; empty when neither variable is set.
std::string DefaultRegistryFilePath();

}  // namespace extchanger
