#include "core/dicom_sniff.h"

#include <cstdint>
#include <optional>

namespace extchanger {
namespace {

constexpr std::size_t kPreambleBytes = 128;
constexpr std::string_view kMark = "DICM";
constexpr std::uint16_t kMetaGroup = 0x0002;
constexpr std::uint16_t kIdentifyingGroup = 0x0008;

// The value representations the standard defines; a first element with any other is no DICOM.
constexpr std::string_view kValueRepresentations[] = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
    "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
    "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};

// The VRs whose length takes four bytes after two reserved ones, in explicit VR.
constexpr std::string_view kLongValueRepresentations[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                          "SV", "UC", "UN", "UR", "UT", "UV"};

template <std::size_t N>
bool OneOf(std::string_view vr, const std::string_view (&list)[N]) {
  for (const std::string_view known : list) {
    if (vr == known) return true;
  }
  return false;
}

// The encodings a file without the preamble may begin in.
enum class Encoding {
  kExplicitLittleEndian,  // and the file meta information, group 0002, is always so
  kExplicitBigEndian,
  kImplicitLittleEndian,
};

// Reads the first elements from byte 0 in one encoding.
class ElementReader {
 public:
  ElementReader(std::string_view bytes, Encoding encoding)
      : bytes_(bytes),
        big_endian_(encoding == Encoding::kExplicitBigEndian),
        explicit_vr_(encoding != Encoding::kImplicitLittleEndian) {}

  // Whether the elements that begin within the bytes are well formed and in ascending order,
  // the first of group 0008 (or 0002, the meta information, in explicit VR little endian), and
  // `wanted` of them at least.
  bool Reads(int wanted) {
    int read = 0;
    std::optional<std::uint32_t> last_tag;
    std::size_t at = 0;
    // Each element's header must lie within the bytes; a value may run beyond them.
    while (at + HeaderBytes(at) <= bytes_.size()) {
      const std::uint32_t tag = (std::uint32_t{Read16(at)} << 16) | Read16(at + 2);
      // After the meta information the data set may be in another encoding: not read here.
      if (last_tag && *last_tag >> 16 == kMetaGroup && tag >> 16 != kMetaGroup)
        return read >= wanted;
      if (last_tag ? tag <= *last_tag : !IsFirstGroup(tag >> 16)) return false;
      const std::optional<std::uint64_t> length = Length(at);
      if (!length) return false;
      last_tag = tag;
      ++read;
      at += HeaderBytes(at) + *length;
      // A value cut short by the file's own end, not by the bytes read, is no data set.
      if (at > bytes_.size()) return bytes_.size() >= kDicomSniffBytes && read >= wanted;
    }
    // A header cut short by the file's own end is no data set either.
    if (at < bytes_.size() && bytes_.size() < kDicomSniffBytes) return false;
    return read >= wanted;
  }

 private:
  bool IsFirstGroup(std::uint32_t group) const {
    return group == kIdentifyingGroup || (group == kMetaGroup && explicit_vr_ && !big_endian_);
  }

  std::uint16_t Read16(std::size_t at) const {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes_[at + i]); };
    return big_endian_ ? static_cast<std::uint16_t>(byte(0) << 8 | byte(1))
                       : static_cast<std::uint16_t>(byte(1) << 8 | byte(0));
  }

  std::uint32_t Read32(std::size_t at) const {
    const std::uint32_t first = Read16(at);
    const std::uint32_t second = Read16(at + 2);
    return big_endian_ ? first << 16 | second : second << 16 | first;
  }

  std::string_view VrAt(std::size_t at) const { return bytes_.substr(at + 4, 2); }

  // The header's size: tag and length, and in explicit VR the VR (and two reserved bytes for the
  // long ones). Past the end of the bytes, the smallest header.
  std::size_t HeaderBytes(std::size_t at) const {
    if (!explicit_vr_) return 8;
    if (at + 6 > bytes_.size()) return 8;
    return OneOf(VrAt(at), kLongValueRepresentations) ? 12 : 8;
  }

  // The value's length, or nullopt when the header is not one of a well-formed element: an
  // unknown VR, reserved bytes that are not zero, an odd length (the undefined one, 0xffffffff,
  // among them: it belongs to sequences, which no data set begins with).
  std::optional<std::uint64_t> Length(std::size_t at) const {
    std::uint32_t length = 0;
    if (!explicit_vr_) {
      length = Read32(at + 4);
    } else if (const std::string_view vr = VrAt(at); !OneOf(vr, kValueRepresentations)) {
      return std::nullopt;
    } else if (OneOf(vr, kLongValueRepresentations)) {
      if (bytes_[at + 6] != '\0' || bytes_[at + 7] != '\0') return std::nullopt;
      length = Read32(at + 8);
    } else {
      length = Read16(at + 6);
    }
    if (length % 2 != 0) return std::nullopt;
    return length;
  }

  std::string_view bytes_;
  bool big_endian_;
  bool explicit_vr_;
};

}  // namespace

bool LooksLikeDicom(std::string_view start) {
  start = start.substr(0, kDicomSniffBytes);
  if (start.size() == kDicomSniffBytes && start.substr(kPreambleBytes) == kMark) return true;
  // The VR makes one explicit element evidence enough; implicit VR shows only tags and lengths.
  return ElementReader(start, Encoding::kExplicitLittleEndian).Reads(1) ||
         ElementReader(start, Encoding::kExplicitBigEndian).Reads(1) ||
         ElementReader(start, Encoding::kImplicitLittleEndian).Reads(2);
}

}  // namespace extchanger
