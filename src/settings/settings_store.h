#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/conversion_run.h"
#include "settings/registry.h"

namespace extchanger {

// Where the two extension texts live below the per-user root.
inline constexpr std::string_view SettingsKey = "\\Software\\Morlan";

// A stored value that cannot be read or written. The message says which ("Failed to get data
// for 'Input'"); the reason, where the store can tell, says why, naming the place.
class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const std::string& message, std::string reason = {})
      : std::runtime_error(message), reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// A save refused because the store cannot be written as things stand (KeyFailure::not_writable):
// it would be refused again however often it were tried.
class ERegistryNotWritable : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

// What a box shows of `error`: the message, and the reason on a line of its own.
std::string SettingsErrorText(const ERegistryException& error);

// Replaces the fields with the stored texts where present. Throws ERegistryException when a
// stored value is not text or cannot be read; a key that cannot be opened changes nothing.
void LoadSettings(RegistryRoot& root, ExtensionFields& fields);

// Stores both fields as typed. Throws ERegistryException when a value cannot be written, as
// ERegistryNotWritable when the store cannot be written at all; a key that cannot be opened
// stores nothing.
void SaveSettings(RegistryRoot& root, const ExtensionFields& fields);

}  // namespace extchanger
