/*
 * Builds DICOM bytes from the inside out: each function returns a finished string that the next
 * one wraps, so every defined length is simply the size of what is already built. Dicomdir turns
 * file IDs into items, the items into a sequence and the sequence into a data set, and DicomFile
 * puts the file header before it. The 16-bit and 32-bit writers below give all numbers their
 * little-endian order.
 */
#include "testing/dicom_bytes.h"

namespace extchanger::testing {
namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;

void Put16(std::uint16_t value, std::string* out) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

void Put32(std::uint32_t value, std::string* out) {
  Put16(static_cast<std::uint16_t>(value & 0xFFFF), out);
  Put16(static_cast<std::uint16_t>(value >> 16), out);
}

// Group and element are swapped separately, not as one 32-bit number: (FFFE,E000) becomes FE FF 00
// E0.
void PutTag(DicomTag tag, std::string* out) {
  Put16(tag.group, out);
  Put16(tag.element, out);
}

// In explicit VR these have two reserved bytes and a 32-bit length after the VR; the others have a
// 16-bit length.
bool HasLongLength(std::string_view vr) {
  return vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT";
}

// Values have even lengths; CS and UI pad with a space and a NUL.
std::string Padded(std::string_view vr, std::string_view value) {
  std::string padded(value);
  // "IMAGE" grows from 5 to 6 bytes with a space, a 19-character UID to 20 with a NUL.
  if (padded.size() % 2 != 0) padded.push_back(vr == "UI" ? '\0' : ' ');
  return padded;
}

}  // namespace

// The length written includes the padding. In explicit VR, "CD" as CS at (0004,1130) becomes 04 00
// 30 11, "CS", 02 00, "CD".
std::string DicomElement(bool explicit_vr, DicomTag tag, std::string_view vr,
                         std::string_view value) {
  const std::string padded = Padded(vr, value);
  std::string out;
  PutTag(tag, &out);
  if (!explicit_vr) {
    Put32(static_cast<std::uint32_t>(padded.size()), &out);
  } else if (HasLongLength(vr)) {
    out += vr;
    Put16(0, &out);
    Put32(static_cast<std::uint32_t>(padded.size()), &out);
  } else {
    out += vr;
    // The field holds 16 bits, so a value written this way must stay below 65536 bytes.
    Put16(static_cast<std::uint16_t>(padded.size()), &out);
  }
  return out + padded;
}

// Items and delimiters carry no VR, even in explicit VR, so there is no such parameter here.
std::string DicomItem(std::string_view data_set, bool undefined_length) {
  std::string out;
  PutTag({0xFFFE, 0xE000}, &out);
  Put32(undefined_length ? kUndefinedLength : static_cast<std::uint32_t>(data_set.size()), &out);
  out += data_set;
  if (undefined_length) {
    PutTag({0xFFFE, 0xE00D}, &out);
    Put32(0, &out);
  }
  return out;
}

std::string DicomSequence(bool explicit_vr, DicomTag tag, const std::vector<std::string>& items,
                          bool undefined_length) {
  std::string body;
  for (const std::string& item : items) body += item;
  std::string out;
  PutTag(tag, &out);
  if (explicit_vr) {
    out += "SQ";
    Put16(0, &out);
  }
  Put32(undefined_length ? kUndefinedLength : static_cast<std::uint32_t>(body.size()), &out);
  out += body;
  if (undefined_length) {
    PutTag({0xFFFE, 0xE0DD}, &out);
    Put32(0, &out);
  }
  return out;
}

std::string DicomFile(std::string_view transfer_syntax, std::string_view data_set) {
  // The meta group is in explicit VR whatever the data set uses. The explicit length 2 keeps the
  // leading NUL of the version bytes.
  std::string meta = DicomElement(true, {0x0002, 0x0001}, "OB", std::string("\0\1", 2)) +
                     DicomElement(true, {0x0002, 0x0002}, "UI", "1.2.840.10008.1.3.10") +
                     DicomElement(true, {0x0002, 0x0010}, "UI", transfer_syntax);
  std::string group_length;
  // Counts the bytes after the group length element itself: with the explicit VR syntax, 14 + 28 +
  // 28 = 70.
  Put32(static_cast<std::uint32_t>(meta.size()), &group_length);
  return std::string(128, '\0') + "DICM" +
         DicomElement(true, {0x0002, 0x0000}, "UL", group_length) + meta + std::string(data_set);
}

std::string Dicomdir(bool explicit_vr, const std::vector<std::string>& file_ids,
                     bool undefined_lengths) {
  std::vector<std::string> records;
  for (const std::string& file_id : file_ids) {
    records.push_back(DicomItem(DicomElement(explicit_vr, {0x0004, 0x1430}, "CS", "IMAGE") +
                                    DicomElement(explicit_vr, {0x0004, 0x1500}, "CS", file_id),
                                undefined_lengths));
  }
  const std::string data_set =
      DicomElement(explicit_vr, {0x0004, 0x1130}, "CS", "CD") +
      DicomSequence(explicit_vr, {0x0004, 0x1220}, records, undefined_lengths);
  // The syntax named must match the form in which the elements above were written, or a reader
  // would misparse them.
  return DicomFile(explicit_vr ? kExplicitVrLittleEndian : kImplicitVrLittleEndian, data_set);
}

}  // namespace extchanger::testing
