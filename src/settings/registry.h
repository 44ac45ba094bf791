#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace extchanger {

// Value types, with the numbers the Windows registry gives them.
enum RegistryType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

// A value's type and the size of its data in bytes.
struct ValueInfo {
  std::uint32_t type = kRegNone;
  std::uint32_t size = 0;
};

// Why a call on a key failed, as far as its backend can tell.
struct KeyFailure {
  // For the user: the place (a file, a line of it) and the system's reason. Empty when the
  // backend has nothing to add to the store's own message.
  std::string reason;
  // The store cannot be written as things stand (a settings file or folder kept read-only, a
  // read-only file system, a link into a folder that is not there, a file that cannot be
  // parsed): no save can succeed until somebody changes that.
  bool not_writable = false;
};

// One open key. Destroying it closes the key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // Type and size of a value; nullopt when it does not exist or cannot be queried.
  virtual std::optional<ValueInfo> QueryValue(const std::string& name) = 0;

  // Reads a value's type and all its data. False when the read fails.
  virtual bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) = 0;

  // Sets a value to `text` as REG_SZ, the text's bytes followed by one NUL. False on failure.
  virtual bool WriteText(const std::string& name, std::string_view text) = 0;

  // Why the last ReadValue or WriteText that returned false failed.
  virtual KeyFailure LastFailure() const { return {}; }
};

// The per-user branch of the store (HKEY_CURRENT_USER, or the file that stands for it).
class RegistryRoot {
 public:
  virtual ~RegistryRoot() = default;

  // Opens `path` (absolute, as "\Software\Morlan") for reading and writing, creating it when it
  // is missing. Null on any failure, write access refused among them.
  virtual std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) = 0;

  // Opens `path` as OpenKeyWithCreate does, for a load: a store that can give all of a key's
  // values at once is read once, at the opening, and the key's reads answer from that, so a
  // start reads the store once. Its writes go to the store as it is then.
  virtual std::unique_ptr<RegistryKey> OpenKeyToLoad(std::string_view path) {
    return OpenKeyWithCreate(path);
  }
};

}  // namespace extchanger
