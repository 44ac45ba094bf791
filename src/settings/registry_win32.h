#pragma once

#include <memory>
#include <string_view>

#include "settings/registry.h"

namespace extchanger {

// The Windows registry below HKEY_CURRENT_USER through the wide calls of advapi32, so that a
// text in any script is stored as itself and read back the same. A key is opened with
// RegCreateKeyExW and full access, nothing less; values are read with RegQueryValueExW (size
// first, then the data; a key opened to load reads the data with its first query), text values
// turned from UTF-16 into UTF-8, and written with RegSetValueExW as REG_SZ. Nothing is
// flushed: writing to disk is the system's business.
class Win32Registry : public RegistryRoot {
 public:
  std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) override;
  std::unique_ptr<RegistryKey> OpenKeyToLoad(std::string_view path) override;

 private:
  std::unique_ptr<RegistryKey> OpenKey(std::string_view path, bool to_load);
};

}  // namespace extchanger
