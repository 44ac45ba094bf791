/*
 * Gives a test process a registry of its own and reads settings back from it. The key is created
 * in the real HKEY_CURRENT_USER first, and the predefined handle is then pointed at it, so later
 * calls through that handle land below the private key.
 */
#include "testing/registry_test_support_win32.h"

#include <gtest/gtest.h>

namespace extchanger::testing {

// The process id keeps processes apart: process 4242 gets Software\ExtChangerTests-4242. Two
// objects alive in one process would share a key.
PrivateCurrentUser::PrivateCurrentUser(DWORD options) {
  // No parent shared between processes: a volatile key can hold only volatile keys, so a shared
  // parent created volatile by one test would refuse every other test's key.
  path_ = "Software\\ExtChangerTests-" + std::to_string(GetCurrentProcessId());
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS,
                      nullptr, &root_, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Made through root_, so it lies inside the private key although the override is not in place
  // yet.
  if (options == REG_OPTION_VOLATILE) {
    HKEY software;
    RegCreateKeyExA(root_, "Software", 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &software,
                    nullptr);
    RegCloseKey(software);
  }
  overridden_ = RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
}

PrivateCurrentUser::~PrivateCurrentUser() {
  // The override must end first: path_ is relative to the real HKEY_CURRENT_USER, and the delete
  // below would otherwise look for it inside the private key.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  if (root_ != nullptr) RegCloseKey(root_);
  RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
}

void PrintTo(const StoredValue& value, std::ostream* out) {
  *out << "type " << value.type << " data " << ::testing::PrintToString(value.data);
}

std::optional<StoredValue> ReadSettingsValue(const std::string& name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  DWORD size = 0;
  std::optional<StoredValue> result;
  // The first query asks for the type and size alone, the second fetches the bytes. A string's
  // closing zero, if stored, stays in `data`.
  if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type,
                         reinterpret_cast<BYTE*>(value.data.data()), &size) == ERROR_SUCCESS) {
      value.data.resize(size);
      result = value;
    }
  }
  RegCloseKey(key);
  return result;
}

}  // namespace extchanger::testing
