/*
 * Keeps a registry key's values in a map, so that code written against RegistryRoot and
 * RegistryKey can run without the system's registry. Each key handed out is only a reference back
 * to the FakeRegistry, so all open keys share its values, failure switches and call log, and the
 * registry must outlive them.
 */
#include "testing/fake_registry.h"

namespace extchanger::testing {
namespace {

class FakeKey : public RegistryKey {
 public:
  explicit FakeKey(FakeRegistry& registry) : registry_(registry) { ++registry_.keys_open; }
  ~FakeKey() override { --registry_.keys_open; }

  std::optional<ValueInfo> QueryValue(const std::string& name) override {
    auto found = registry_.values.find(name);
    if (found == registry_.values.end()) return std::nullopt;
    // The size counts the NUL that WriteText stores: after writing "txt" it is 4.
    return ValueInfo{found->second.type, static_cast<std::uint32_t>(found->second.data.size())};
  }

  bool ReadValue(const std::string& name, std::uint32_t* type, std::string* data) override {
    registry_.calls.push_back("read " + name);
    auto found = registry_.values.find(name);
    // A missing value and a scripted failure look alike here: false, with both outputs untouched.
    if (found == registry_.values.end() || registry_.failing_reads.count(name) != 0) return false;
    *type = found->second.type;
    *data = found->second.data;
    return true;
  }

  bool WriteText(const std::string& name, std::string_view text) override {
    registry_.calls.push_back("write " + name);
    if (registry_.failing_writes.count(name) != 0) return false;
    std::string data(text);
    data += '\0';
    registry_.values[name] = FakeRegistry::Value{kRegSz, std::move(data)};
    return true;
  }

  KeyFailure LastFailure() const override { return registry_.failure; }

 private:
  FakeRegistry& registry_;
};

}  // namespace

std::unique_ptr<RegistryKey> FakeRegistry::OpenKeyWithCreate(std::string_view path) {
  opened_paths.emplace_back(path);
  // A refused open is still recorded, but leaves key_exists as it was.
  if (refuse_open) return nullptr;
  key_exists = true;
  return std::make_unique<FakeKey>(*this);
}

}  // namespace extchanger::testing
