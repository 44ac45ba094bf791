// Feeds bytes to what the start that gathers a selection reads from another start: they are
// either refused or read as one whole part, and a part read is written again as the very same
// bytes, so that no path is cut short, joined to the next or given another's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/selection_meeting_posix.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<extchanger::SelectionPart> part = extchanger::DecodeSelectionPart(bytes);
  if (part) CHECK(extchanger::EncodeSelectionPart(*part) == bytes);
  return 0;
}
