#include "settings/registry_win32.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/wide_text_win32.h"
#include "settings/utf16.h"

namespace extchanger {
namespace {

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key_, WideFromUtf8(name).c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return ValueInfo{type, size};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    const std::optional<ValueInfo> info = QueryValue(name);
    if (!info) return false;
    std::string buffer(info->size, '\0');
    DWORD value_type = REG_NONE;
    DWORD size = info->size;
    if (RegQueryValueExW(key_, WideFromUtf8(name).c_str(), nullptr, &value_type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
      return false;
    }
    buffer.resize(size);
    *type = value_type;
    // Text is stored in UTF-16, whichever call wrote it; the program's strings are UTF-8.
    *data = IsText(value_type) ? Utf16LeToUtf8(buffer) : std::move(buffer);
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    // The wide call stores the text itself, in any script; the ANSI call would store only what
    // the system's code page holds of it.
    const std::optional<std::string> units = Utf8ToUtf16Le(text);
    if (!units) return false;
    const std::string data = *units + std::string(2, '\0');  // the value's NUL
    return RegSetValueExW(key_, WideFromUtf8(name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenKeyWithCreate(std::string_view path) {
  // A leading backslash makes the path absolute, from the root; the system wants it without.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(path).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace extchanger
