#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/registry.h"

namespace extchanger::testing {

// One key's values in memory, with switches for the failures a real registry can produce.
class FakeRegistry : public RegistryRoot {
 public:
  struct Value {
    std::uint32_t type = kRegSz;
    std::string data;
  };

  // Sets a value as a program other than ours might have left it.
  void Set(const std::string& name, std::uint32_t type, std::string data) {
    values[name] = Value{type, std::move(data)};
  }

  std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) override;

  std::map<std::string, Value> values;
  bool key_exists = false;
  bool refuse_open = false;
  std::set<std::string> failing_reads;
  std::set<std::string> failing_writes;
  // What a key says of a failing read or write.
  KeyFailure failure;
  // Names in the order values were read or written, as "read Input" / "write Output".
  std::vector<std::string> calls;
  std::vector<std::string> opened_paths;
  int keys_open = 0;
};

}  // namespace extchanger::testing
