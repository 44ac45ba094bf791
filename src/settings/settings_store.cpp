/*
 * Moves the two extension texts between the fields and the values Input and Output of one key, on
 * whatever backend the caller's root stands for. Input goes first in both directions and nothing
 * is rolled back: when Output fails, Input has already been assigned or written. A backend reports
 * failure by returning false; the helpers turn that into an exception with the key's own reason,
 * and the unique_ptr closes the key during unwinding.
 */
#include "settings/settings_store.h"

#include <cstdint>
#include <memory>

namespace extchanger {
namespace {

std::string MessageFor(std::string_view format_head, const std::string& name) {
  return std::string(format_head) + " '" + name + "'";
}

// Text of a stored value: the data up to its first NUL. A value with no data reads as empty
// whatever its type; otherwise only the two string types are text.
std::string ReadText(RegistryKey& key, const std::string& name, const ValueInfo& info) {
  if (info.size == 0) return {};
  std::uint32_t type = kRegNone;
  std::string data;
  if (!key.ReadValue(name, &type, &data)) {
    throw ERegistryException(MessageFor("Failed to get data for", name), key.LastFailure().reason);
  }
  if (type != kRegSz && type != kRegExpandSz) {
    throw ERegistryException(MessageFor("Invalid data type for", name));
  }
  // Without a NUL, find gives npos and substr keeps everything: "abc" stays "abc", "ab\0cd\0"
  // becomes "ab".
  return data.substr(0, data.find('\0'));
}

void LoadValue(RegistryKey& key, const std::string& name, std::string& field) {
  // The field is assigned only after ReadText returns, so an absent value or a throw leaves it
  // unchanged.
  if (auto info = key.QueryValue(name)) field = ReadText(key, name, *info);
}

void SaveValue(RegistryKey& key, const std::string& name, const std::string& text) {
  if (!key.WriteText(name, text)) {
    const KeyFailure failure = key.LastFailure();
    const std::string message = MessageFor("Failed to set data for", name);
    if (failure.not_writable) throw ERegistryNotWritable(message, failure.reason);
    throw ERegistryException(message, failure.reason);
  }
}

}  // namespace

std::string SettingsErrorText(const ERegistryException& error) {
  std::string text = error.what();
  if (!error.reason().empty()) text += "\n" + error.reason();
  return text;
}

void LoadSettings(RegistryRoot& root, ExtensionFields& fields) {
  std::unique_ptr<RegistryKey> key = root.OpenKeyToLoad(SettingsKey);
  if (!key) return;
  LoadValue(*key, "Input", fields.input);
  LoadValue(*key, "Output", fields.output);
}

void SaveSettings(RegistryRoot& root, const ExtensionFields& fields) {
  std::unique_ptr<RegistryKey> key = root.OpenKeyWithCreate(SettingsKey);
  if (!key) return;
  SaveValue(*key, "Input", fields.input);
  SaveValue(*key, "Output", fields.output);
}

}  // namespace extchanger
