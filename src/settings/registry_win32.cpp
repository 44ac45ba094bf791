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

// A value as one query read it: its type and all its data as stored (text in UTF-16).
struct ReadData {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

// Reads the value `name` whole: one query where the data fits the first buffer, which the
// extensions this program stores always do. nullopt when it does not exist or cannot be read.
std::optional<ReadData> QueryWhole(HKEY key, const std::string& name) {
  const std::wstring wide_name = WideFromUtf8(name);
  ReadData read{name, REG_NONE, std::string(512, '\0')};
  for (;;) {
    DWORD size = static_cast<DWORD>(read.data.size());
    const LSTATUS status = RegQueryValueExW(key, wide_name.c_str(), nullptr, &read.type,
                                            reinterpret_cast<BYTE*>(read.data.data()), &size);
    if (status == ERROR_SUCCESS) {
      read.data.resize(size);
      return read;
    }
    if (status != ERROR_MORE_DATA) return std::nullopt;
    read.data.assign(size, '\0');
  }
}

// Text is stored in UTF-16, whichever call wrote it; the program's strings are UTF-8.
std::string ProgramData(DWORD type, std::string stored) {
  return IsText(type) ? Utf16LeToUtf8(stored) : std::move(stored);
}

class Win32RegistryKey : public RegistryKey {
 public:
  // A key opened `to_load` reads each value once: its query reads the data too, which the read
  // that follows takes.
  Win32RegistryKey(HKEY key, bool to_load) : key_(key), to_load_(to_load) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    if (to_load_) {
      last_read_ = QueryWhole(key_, name);
      if (!last_read_) return std::nullopt;
      return ValueInfo{last_read_->type, static_cast<std::uint32_t>(last_read_->data.size())};
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key_, WideFromUtf8(name).c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return ValueInfo{type, size};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    if (last_read_ && last_read_->name == name) {
      *type = last_read_->type;
      *data = ProgramData(last_read_->type, std::move(last_read_->data));
      last_read_.reset();
      return true;
    }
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
    *data = ProgramData(value_type, std::move(buffer));
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    last_read_.reset();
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
  bool to_load_;
  // The value the last query of a key opened to load read, for the read that follows it.
  std::optional<ReadData> last_read_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::OpenKeyWithCreate(std::string_view path) {
  return OpenKey(path, /*to_load=*/false);
}

std::unique_ptr<RegistryKey> Win32Registry::OpenKeyToLoad(std::string_view path) {
  return OpenKey(path, /*to_load=*/true);
}

std::unique_ptr<RegistryKey> Win32Registry::OpenKey(std::string_view path, bool to_load) {
  // A leading backslash makes the path absolute, from the root; the system wants it without.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(path).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      &disposition) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key, to_load);
}

}  // namespace extchanger
