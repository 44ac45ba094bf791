// Feeds any bytes to the DICOM sniff, as a file's start, and checks its promises: it never
// reads outside the bytes (the sanitizers watch, and libFuzzer's buffer ends where they do),
// it reads no further than kDicomSniffBytes, the mark after the preamble is always enough, and
// without it only a start of group 0002 or 0008 is ever taken for DICOM.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dicom_sniff.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool dicom = extchanger::LooksLikeDicom(bytes);
  CHECK(dicom == extchanger::LooksLikeDicom(bytes.substr(0, extchanger::kDicomSniffBytes)));
  if (size >= extchanger::kDicomSniffBytes && bytes.substr(128, 4) == "DICM") {
    CHECK(dicom);
    return 0;
  }
  if (dicom) {
    const std::string_view group = bytes.substr(0, 2);
    CHECK(group == std::string_view("\x08\x00", 2) || group == std::string_view("\x02\x00", 2) ||
          group == std::string_view("\x00\x08", 2));
  }
  return 0;
}
