#pragma once

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>

namespace extchanger::testing {

// HKEY_CURRENT_USER of this process is a key of its own while this object lives, so that tests
// running side by side never meet in the registry. Made with REG_OPTION_VOLATILE, it holds a
// volatile "Software" under which the system refuses to create the program's non-volatile key.
class PrivateCurrentUser {
 public:
  explicit PrivateCurrentUser(DWORD options = REG_OPTION_NON_VOLATILE);
  ~PrivateCurrentUser();
  PrivateCurrentUser(const PrivateCurrentUser&) = delete;
  PrivateCurrentUser& operator=(const PrivateCurrentUser&) = delete;

  // Whether HKEY_CURRENT_USER now leads to the private key; a test cannot go on without it.
  bool overridden() const { return overridden_; }

 private:
  std::string path_;
  HKEY root_ = nullptr;
  bool overridden_ = false;
};

// A registry value as RegQueryValueExA reads it back.
struct StoredValue {
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const StoredValue&) const = default;
};

void PrintTo(const StoredValue& value, std::ostream* out);

// The value `name` of the program's settings key, HKEY_CURRENT_USER\Software\Morlan; none when
// the key or the value cannot be read.
std::optional<StoredValue> ReadSettingsValue(const std::string& name);

}  // namespace extchanger::testing
