#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace extchanger::testing {

// DICOM files written by hand, element by element, in little endian, for the tests of what
// reads them.

struct DicomTag {
  std::uint16_t group;
  std::uint16_t element;
};

// An element of defined length; `vr` is written only in explicit VR.
std::string DicomElement(bool explicit_vr, DicomTag tag, std::string_view vr,
                         std::string_view value);
// An item holding `data_set`, of defined length or closed by an item delimiter.
std::string DicomItem(std::string_view data_set, bool undefined_length);
// A sequence of `items`, of defined length or closed by a sequence delimiter.
std::string DicomSequence(bool explicit_vr, DicomTag tag, const std::vector<std::string>& items,
                          bool undefined_length);
// The preamble, "DICM" and a file meta group naming `transfer_syntax`, then `data_set`.
std::string DicomFile(std::string_view transfer_syntax, std::string_view data_set);

inline constexpr std::string_view kExplicitVrLittleEndian = "1.2.840.10008.1.2.1";
inline constexpr std::string_view kImplicitVrLittleEndian = "1.2.840.10008.1.2";

// A DICOMDIR whose records, one per file ID ("SUB\IM1"), each carry a record type and the ID;
// its lengths all defined, or all undefined.
std::string Dicomdir(bool explicit_vr, const std::vector<std::string>& file_ids,
                     bool undefined_lengths);

}  // namespace extchanger::testing
