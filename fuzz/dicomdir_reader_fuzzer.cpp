// Feeds any bytes to the DICOMDIR reader and checks its promises: it never reads outside the
// bytes (the sanitizers watch), a refusal says why, and what it gives are names: non-empty
// upper-case components without a separator, no more bytes of them than it was given. An
// input whose first byte is odd is read after a preamble and "DICM" of its own, so that the
// fuzzer spends its time on the meta group and the data set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dicomdir_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes;
  if ((data[0] & 1) != 0) bytes = std::string(128, '\0') + "DICM";
  bytes += input;
  std::vector<std::vector<std::string>> file_ids;
  std::string error;
  if (!extchanger::ReadReferencedFileIds(bytes, &file_ids, &error)) {
    CHECK(!error.empty());
    return 0;
  }
  std::size_t component_bytes = 0;
  for (const std::vector<std::string>& components : file_ids) {
    CHECK(!components.empty());
    for (const std::string& component : components) {
      CHECK(!component.empty());
      CHECK(component.find('\\') == std::string::npos);
      for (const char byte : component) CHECK(!(byte >= 'a' && byte <= 'z'));
      component_bytes += component.size();
    }
  }
  CHECK(component_bytes <= bytes.size());
  return 0;
}
