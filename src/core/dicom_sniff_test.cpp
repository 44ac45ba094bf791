/*
 * Checks one yes-or-no answer, LooksLikeDicom, against a table of byte strings. Small helpers
 * encode single elements in each of the three encodings, and the rows join, cut or damage those
 * elements, or stand in for other kinds of file. One loop asks about each row twice, once with all
 * its bytes and once with only the part that is sniffed. Since sizes and offsets decide many
 * answers, changing a helper's output can change what a row exercises.
 */
#include "core/dicom_sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/dicom_bytes.h"

namespace extchanger {
namespace {

using testing::DicomElement;
using testing::DicomFile;
using testing::kExplicitVrLittleEndian;
using testing::kImplicitVrLittleEndian;

// The three tags of group 0008 rise from 0005 to 0008 to 0016, and the reader demands strictly
// ascending tags, so the order in which rows join them matters. Group 0010 is not one a data set
// may begin with here.
constexpr testing::DicomTag kCharacterSet{0x0008, 0x0005};
constexpr testing::DicomTag kImageType{0x0008, 0x0008};
constexpr testing::DicomTag kSopClass{0x0008, 0x0016};
constexpr testing::DicomTag kPatientName{0x0010, 0x0010};

std::string Explicit(testing::DicomTag tag, std::string_view vr, std::string_view value) {
  return DicomElement(true, tag, vr, value);
}
std::string Implicit(testing::DicomTag tag, std::string_view value) {
  return DicomElement(false, tag, "", value);
}

// Explicit VR big endian, as files without the preamble were written by some older systems.
std::string BigEndian(testing::DicomTag tag, std::string_view vr, std::string_view value) {
  // The length is written in two bytes, so this suits only the VRs with a short length and values
  // below 65536 bytes.
  std::string bytes;
  for (const std::uint16_t half : {tag.group, tag.element, std::uint16_t(value.size())}) {
    bytes += static_cast<char>(half >> 8);
    bytes += static_cast<char>(half & 0xff);
    // The size is 4 only once, after group and element, which puts the VR between tag and length.
    // For (0008,0005), "CS" and ten characters the header is 00 08 00 05, "CS", 00 0A.
    if (bytes.size() == 4) bytes += vr;
  }
  return bytes + std::string(value);
}

// What follows the first elements of a file that goes on beyond what is read.
std::string PixelsAfter(std::string start) {
  // The total must exceed 132 bytes, because the reader accepts a value that runs past the sniffed
  // bytes only when the file fills them. An element with a 300-byte value behind the 18-byte
  // character set ends at 326: past 132, yet still within 400, so resizing cuts nothing off.
  start.resize(400, '\x7f');
  return start;
}

struct SniffCase {
  const char* what;
  std::string bytes;
  bool dicom;
};

TEST(DicomSniffTest, TellsDicomFromOtherFilesByTheirFirstBytes) {
  const std::string preamble(128, '\0');
  // Eight bytes of header and ten of value make 18, so dropping the last two leaves a value that
  // ends beyond the file.
  const std::string character_set = Explicit(kCharacterSet, "CS", "ISO_IR 100");
  const std::string implicit_pair =
      Implicit(kCharacterSet, "ISO_IR 100") + Implicit(kImageType, "ORIGINAL\\PRIMARY");
  // The first four bytes are 348 in little endian, the header's own size. Read as a tag they give
  // group 015C, which no encoding accepts as the first.
  std::string analyze_header(348, '\0');
  analyze_header.replace(0, 4, "\x5c\x01\x00\x00", 4);
  // UN has a long length, so bytes 6 and 7 are the reserved ones and the length starts at byte 8.
  // Everything else in the element stays well formed.
  std::string odd_reserved = Explicit({0x0008, 0x0000}, "UN", "ab");
  odd_reserved[6] = 'x';
  const std::vector<SniffCase> cases = {
      {"a file of 0 bytes", "", false},
      {"the mark after the preamble, nothing after it", preamble + "DICM", true},
      {"a whole file with the meta information", DicomFile(kExplicitVrLittleEndian, character_set),
       true},
      {"an implicit VR file with the meta information",
       DicomFile(kImplicitVrLittleEndian, implicit_pair), true},
      {"the preamble cut short before its mark", preamble + "DIC", false},
      {"another mark after the preamble", preamble + "DICX" + character_set, false},
      {"the mark a byte early", std::string(127, '\0') + "DICM" + std::string(9, '\0'), false},
      {"explicit little endian, group 0008, no preamble", character_set, true},
      {"explicit little endian, group 0008, going on beyond what is read",
       PixelsAfter(character_set + Explicit(kImageType, "CS", std::string(300, 'A'))), true},
      {"the meta information without the preamble",
       Explicit({0x0002, 0x0000}, "UL", std::string(4, '\0')) +
           Explicit({0x0002, 0x0010}, "UI", "1.2.840.10008.1.2") + implicit_pair,
       true},
      {"explicit big endian, group 0008, no preamble",
       BigEndian(kCharacterSet, "CS", "ISO_IR 100") +
           BigEndian(kSopClass, "UI", std::string("1.2.3.4\0", 8)),
       true},
      {"explicit big endian meta information, which is always little endian",
       BigEndian({0x0002, 0x0000}, "UL", std::string(4, '\0')), false},
      {"implicit little endian, two elements in order", implicit_pair, true},
      {"implicit little endian, two elements going on beyond what is read",
       PixelsAfter(implicit_pair + Implicit(kSopClass, std::string(200, '1'))), true},
      {"implicit little endian, one element alone", Implicit(kCharacterSet, "ISO_IR 100"), false},
      {"implicit little endian, its first value longer than what is read",
       PixelsAfter(Implicit(kCharacterSet, std::string(200, 'A'))), false},
      {"implicit little endian, elements out of order",
       Implicit(kImageType, "ORIGINAL") + Implicit(kCharacterSet, "ISO_IR 100"), false},
      {"implicit little endian, meta information group",
       Implicit({0x0002, 0x0010}, "1.2") + Implicit({0x0002, 0x0012}, "1.2"), false},
      {"implicit little endian, undefined length",
       std::string("\x08\x00\x05\x00\xff\xff\xff\xff", 8) + std::string(200, '\0'), false},
      {"a first element of group 0010", Explicit(kPatientName, "PN", "Test^Patient"), false},
      {"an unknown VR", Explicit(kCharacterSet, "ZZ", "ISO_IR 100"), false},
      {"lower-case VR letters", Explicit(kCharacterSet, "cs", "ISO_IR 100"), false},
      {"an odd length",
       std::string("\x08\x00\x05\x00"
                   "CS\x03\x00"
                   "abc",
                   11),
       false},
      {"a long VR whose reserved bytes are not zero", odd_reserved, false},
      {"a value cut short by the file's end", character_set.substr(0, character_set.size() - 2),
       false},
      {"a header cut short by the file's end", character_set.substr(0, 6), false},
      {"a second header cut short by the file's end", character_set + "\x08\x00\x08", false},
      {"an Analyze header", analyze_header, false},
      {"raw pixels of a background and a value 8",
       PixelsAfter(std::string("\x08\x00", 2) + std::string(100, '\0')), false},
      {"a text file", "DICM is what DICOM files carry at byte 128\n", false},
  };
  for (const SniffCase& sniff : cases) {
    // Names the row in a failure message. The expectations do not stop the loop, so one run
    // reports every row that fails.
    SCOPED_TRACE(sniff.what);
    EXPECT_EQ(LooksLikeDicom(sniff.bytes), sniff.dicom);
    // Truncated to what the walk reads, the answer is the same.
    EXPECT_EQ(LooksLikeDicom(std::string_view(sniff.bytes).substr(0, kDicomSniffBytes)),
              sniff.dicom);
  }
}

}  // namespace
}  // namespace extchanger
