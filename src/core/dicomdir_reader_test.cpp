/*
 * Feeds hand-built DICOMDIR bytes to ReadReferencedFileIds and checks both what it returns and why
 * it refuses. One parameterized suite compares the file IDs of readable layouts, another the exact
 * message for each refusal. Separate tests cover the size bound, the deepest nesting allowed and
 * files cut at each byte. The helpers wrap already encoded strings from the inside out, so the
 * explicit or implicit choice has to be the same at each layer, except where a sequence is written
 * as VR UN.
 */
#include "core/dicomdir_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "testing/dicom_bytes.h"

namespace extchanger {
namespace {

using testing::Dicomdir;
using testing::DicomElement;
using testing::DicomFile;
using testing::DicomItem;
using testing::DicomSequence;
using testing::kExplicitVrLittleEndian;
using testing::kImplicitVrLittleEndian;
using FileIds = std::vector<std::vector<std::string>>;

constexpr testing::DicomTag kRecords{0x0004, 0x1220};
constexpr testing::DicomTag kFileId{0x0004, 0x1500};
constexpr testing::DicomTag kRecordType{0x0004, 0x1430};
// Any sequence other than kRecords would serve: the reader takes no file IDs from its items,
// whatever they hold.
constexpr testing::DicomTag kContent{0x0040, 0xA730};

// A record whose own items hold a file ID that is no record's: only the record sequence's
// items name files.
std::string RecordWithNestedItems(bool explicit_vr, bool undefined) {
  // With defined lengths the reader skips this sequence in one step. With undefined lengths it has
  // to walk through the items to find the end, and meets the inner file ID without taking it.
  const std::string nested = DicomSequence(
      explicit_vr, kContent,
      {DicomItem(DicomElement(explicit_vr, kFileId, "CS", "NOT\\A\\RECORD"), undefined)},
      undefined);
  // The record's real file ID comes after the nested sequence, so it is found only if the reader
  // resumes at the right byte and still knows that it is inside a record. The reader does not
  // check tag order, so 0040 before 0004 is accepted.
  return DicomItem(DicomElement(explicit_vr, kRecordType, "CS", "SR DOCUMENT") + nested +
                       DicomElement(explicit_vr, kFileId, "CS", "SR\\DOC1"),
                   undefined);
}

std::string WithRecords(bool explicit_vr, const std::vector<std::string>& records, bool undefined) {
  // The transfer syntax named here decides how the reader parses the records, so they must have
  // been encoded with the same explicit_vr.
  return DicomFile(explicit_vr ? kExplicitVrLittleEndian : kImplicitVrLittleEndian,
                   DicomSequence(explicit_vr, kRecords, records, undefined));
}

// The records sequence written as VR UN of undefined length, as a writer that did not know the
// tag would: its items are in implicit VR inside an explicit VR data set.
std::string RecordsAsUnknownVr() {
  // Tag, VR, two reserved bytes and a four-byte length make 12. The count is passed because the
  // literal holds zero bytes that would otherwise end the string.
  std::string header("\x04\x00\x20\x12UN\0\0\xff\xff\xff\xff", 12);
  const std::string item = DicomItem(DicomElement(false, kFileId, "CS", "IM1"), true);
  // The sequence delimiter, with a length of zero. An undefined length leaves the reader no other
  // way to tell where the items stop and explicit VR resumes.
  const std::string end("\xfe\xff\xdd\xe0\0\0\0\0", 8);
  return DicomFile(kExplicitVrLittleEndian, header + item + end);
}

// The name becomes part of the test's name, so it must be unique within the suite and use only
// letters, digits and underscores.
struct ReadCase {
  const char* name;
  std::string bytes;
  FileIds file_ids;
};

// GoogleTest finds this through the parameter's namespace. Without it, a failure would print the
// struct as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class DicomdirReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DicomdirReadTest, GivesEveryRecordsFileIdInUpperCase) {
  FileIds file_ids;
  std::string error;
  // Fatal, so that a refusal shows its reason instead of a second, misleading mismatch in the IDs.
  ASSERT_TRUE(ReadReferencedFileIds(GetParam().bytes, &file_ids, &error)) << error;
  EXPECT_EQ(file_ids, GetParam().file_ids);
}

// The first four rows pair each VR form with each length form. In the padding row, " dicom \im1"
// loses the space before and after "dicom" and is upper-cased, giving DICOM and IM1. A file with
// an empty data set is read successfully and lists nothing.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DicomdirReadTest,
    ::testing::Values(
        ReadCase{"explicit_defined",
                 Dicomdir(true, {"IM1", "DICOM\\ST0\\IM2"}, false),
                 {{"IM1"}, {"DICOM", "ST0", "IM2"}}},
        ReadCase{"explicit_undefined",
                 Dicomdir(true, {"IM1", "DICOM\\IM2"}, true),
                 {{"IM1"}, {"DICOM", "IM2"}}},
        ReadCase{"implicit_defined", Dicomdir(false, {"A\\B"}, false), {{"A", "B"}}},
        ReadCase{"implicit_undefined", Dicomdir(false, {"A\\B", "C"}, true), {{"A", "B"}, {"C"}}},
        // CS padding and spaces around components are not part of the names.
        ReadCase{
            "padding_and_lower_case", Dicomdir(true, {" dicom \\im1"}, false), {{"DICOM", "IM1"}}},
        ReadCase{"no_records", DicomFile(kExplicitVrLittleEndian, ""), {}},
        ReadCase{"nested_explicit_defined",
                 WithRecords(true, {RecordWithNestedItems(true, false)}, false),
                 {{"SR", "DOC1"}}},
        ReadCase{"nested_explicit_undefined",
                 WithRecords(true, {RecordWithNestedItems(true, true)}, true),
                 {{"SR", "DOC1"}}},
        ReadCase{"nested_implicit_undefined",
                 WithRecords(false, {RecordWithNestedItems(false, true)}, true),
                 {{"SR", "DOC1"}}},
        ReadCase{"nested_implicit_defined",
                 WithRecords(false, {RecordWithNestedItems(false, false)}, false),
                 {{"SR", "DOC1"}}},
        ReadCase{"records_as_unknown_vr", RecordsAsUnknownVr(), {{"IM1"}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Sequences nested `depth` deep, each of undefined length with one item of undefined length.
std::string NestedSequences(int depth) {
  std::string inner = DicomElement(true, kRecordType, "CS", "X");
  // Each pass wraps the previous result once more. The lengths must be undefined, since a sequence
  // of defined length would be skipped whole and its depth not counted.
  for (int level = 0; level < depth; ++level)
    inner = DicomSequence(true, kContent, {DicomItem(inner, true)}, true);
  return DicomFile(kExplicitVrLittleEndian, inner);
}

struct RefusalCase {
  const char* name;
  std::string bytes;
  std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class DicomdirRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DicomdirRefusalTest, SaysWhyItCannotBeRead) {
  FileIds file_ids;
  std::string error;
  // The IDs are not checked after a refusal, because the reader may already have stored some
  // before it failed.
  EXPECT_FALSE(ReadReferencedFileIds(GetParam().bytes, &file_ids, &error));
  EXPECT_EQ(error, GetParam().error);
}

std::string WithoutPrefix() {
  std::string bytes = Dicomdir(true, {"IM1"}, false);
  // Byte 128 is the first after the preamble, so the mark becomes "XICM" while the rest stays
  // valid.
  bytes[128] = 'X';
  return bytes;
}

// The byte positions depend on the size of the meta group that DicomFile writes: here the data set
// begins at 214. Delimiter and item errors report where the header starts. A value that does not
// fit is reported after its 8-byte header, at 222, where 16 bytes are announced and two remain.
INSTANTIATE_TEST_SUITE_P(
    Files, DicomdirRefusalTest,
    ::testing::Values(
        RefusalCase{"empty", "", "it has no \"DICM\" after its 128-byte preamble"},
        RefusalCase{"no_prefix", WithoutPrefix(), "it has no \"DICM\" after its 128-byte preamble"},
        RefusalCase{"text", std::string(200, 'a'),
                    "it has no \"DICM\" after its 128-byte preamble"},
        RefusalCase{"big_endian", DicomFile("1.2.840.10008.1.2.2", ""),
                    "its transfer syntax 1.2.840.10008.1.2.2 is not one this program reads"},
        RefusalCase{"deflated", DicomFile("1.2.840.10008.1.2.1.99", ""),
                    "its transfer syntax 1.2.840.10008.1.2.1.99 is not one this program reads"},
        RefusalCase{"no_meta_group", std::string(128, '\0') + "DICM",
                    "its file meta group names no transfer syntax"},
        RefusalCase{"nested_too_deep", NestedSequences(kMaxDicomdirNesting + 1),
                    "its sequences nest deeper than 8"},
        RefusalCase{"stray_item_end",
                    DicomFile(kExplicitVrLittleEndian, std::string("\xfe\xff\x0d\xe0\0\0\0\0", 8)),
                    "it has a stray item delimiter at byte 214"},
        RefusalCase{"item_outside_sequence",
                    DicomFile(kExplicitVrLittleEndian, DicomItem("", false)),
                    "it has an item outside a sequence at byte 214"},
        RefusalCase{"value_past_end",
                    DicomFile(kExplicitVrLittleEndian, std::string("\x04\x00\x30\x11"
                                                                   "CS\x10\0AB",
                                                                   10)),
                    "it ends inside an element at byte 222"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// Built here rather than in the table, whose rows live as long as the program.
TEST(DicomdirReaderTest, RefusesAFileLargerThanTheBound) {
  std::string bytes = Dicomdir(true, {"IM1"}, false);
  // One byte over, since a file of exactly the bound passes the size check. That check comes
  // before all others.
  bytes.resize(kMaxDicomdirBytes + 1);
  FileIds file_ids;
  std::string error;
  EXPECT_FALSE(ReadReferencedFileIds(bytes, &file_ids, &error));
  EXPECT_EQ(error, "it is larger than 64 MiB");
}

// Pairs with the nested_too_deep row: eight levels are read and nine refused, which fixes the
// limit from both sides.
TEST(DicomdirReaderTest, NestingAsDeepAsAllowedIsRead) {
  FileIds file_ids;
  std::string error;
  EXPECT_TRUE(ReadReferencedFileIds(NestedSequences(kMaxDicomdirNesting), &file_ids, &error))
      << error;
}

// Each cut is copied to a buffer of exactly its size, so that a read past it is caught by the
// address sanitizer. A cut at the end of an element of the data set leaves a file that is
// whole; what it gives must then be the first records' IDs.
TEST(DicomdirReaderTest, CutAtAnyByteNeverReadsPastItsEnd) {
  for (const bool explicit_vr : {true, false}) {
    for (const bool undefined : {true, false}) {
      const std::string whole = Dicomdir(explicit_vr, {"A\\IM1", "IM2"}, undefined);
      for (std::size_t size = 0; size < whole.size(); ++size) {
        // A std::string would keep a terminating zero after the cut, and a read one byte too far
        // could go unnoticed.
        const auto cut = std::make_unique<char[]>(size);
        std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size), cut.get());
        FileIds file_ids;
        std::string error;
        if (ReadReferencedFileIds(std::string_view(cut.get(), size), &file_ids, &error)) {
          // A cut inside the record sequence fails, either because its defined length runs past
          // the end or because its delimiter is missing. A cut that still reads therefore ends
          // before the records and gives no IDs.
          EXPECT_TRUE(file_ids.empty()) << "cut at " << size;
        } else {
          // With undefined lengths, a cut after the first record has already stored that record's
          // ID, so only the message is checked here.
          EXPECT_FALSE(error.empty()) << "cut at " << size;
        }
      }
    }
  }
}

}  // namespace
}  // namespace extchanger
