#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/conversion_run.h"
#include "settings/registry.h"

namespace extchanger {

// Where the two extension texts live below the per-user root.
inline constexpr std::string_view SettingsKey = "\\Software\\Morlan";

// A stored value that cannot be read or written; the message says which.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces the fields with the stored texts where present. Throws ERegistryException when a
// stored value is not text or cannot be read; a key that cannot be opened changes nothing.
void LoadSettings(RegistryRoot& root, ExtensionFields& fields);

// Stores both fields as typed. Throws ERegistryException when a value cannot be written; a key
// that cannot be opened stores nothing.
void SaveSettings(RegistryRoot& root, const ExtensionFields& fields);

}  // namespace extchanger
