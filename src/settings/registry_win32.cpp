/*
 * Implements the registry interfaces on the Windows API: opening a path yields an object that owns
 * the key handle, reads and writes values through it and closes it on destruction. A read first
 * asks for the size, then fetches the data into a buffer made to fit. Failed queries, reads,
 * writes and opens come back as nullopt, false or null, without the system's error code.
 */
#include "settings/registry_win32.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace extchanger {
namespace {

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  // Two copies would close the same handle twice.
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    DWORD type = REG_NONE;
    DWORD size = 0;
    // With no data buffer the call only reports type and size.
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return ValueInfo{type, size};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    const std::optional<ValueInfo> info = QueryValue(name);
    if (!info) return false;
    // One NUL kept after the data, so text stored without its own NUL still ends.
    std::string buffer(info->size + 1, '\0');
    DWORD value_type = REG_NONE;
    // Goes in as the room offered, without the extra NUL, and comes back as the bytes received. If
    // the value has grown since the query, the call fails and so does the read.
    DWORD size = info->size;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &value_type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
      return false;
    }
    buffer.resize(size);
    *type = value_type;
    *data = std::move(buffer);
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    const std::string data(text);  // c_str() brings the NUL the value stores
    // The size counts the NUL, so "img" is stored as four bytes.
    return RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1)) == ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenKeyWithCreate(std::string_view path) {
  // A leading backslash makes the path absolute, from the root; the system wants it without.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  const std::string sub_key(path);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, sub_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace extchanger
