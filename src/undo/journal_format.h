#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace extchanger {

// The bytes of an undo journal. A journal opens with kJournalMagic and a pair record, then
// holds folder, rename and step records in the order the run wrote them, and ends with an end
// record once the run finished. An undo that leaves some of it to a later one appends the marks
// of the renames it is done with:
//
//   u32 size | u8 kind | body | u32 CRC-32C of all before it | u32 size   (little-endian; size
//                                                                          counts the record)
//
//   pair    'P'  i64 the run's start in ns since 1970 on the system clock, u32 length, input
//                extension, output extension (the rest)
//   folder  'D'  u64 device, u64 inode of the folder as the run opened it, u64 id of its file
//                system, which outlasts the device's number (0 where it was not known),
//                absolute path ending with the separator (the rest)
//   rename  'R'  u64 offset of its folder record, identity (u64 device, u64 inode, u64 size,
//                i64 mtime in ns, u8 1 when size and time were taken), u32 length, old name, new
//                name
//   steps   'S'  u64 offset of the rename record, u8 method: the rename is about to take
//                more than one name-changing call
//   end     'E'  u64 rename records written, u64 renames made
//   undone  'U'  u64 offset of a rename record that an undo is done with: the file went back,
//                or it cannot, whatever is tried
//
// Names and paths are bytes: lengths, not terminators, delimit them. The checksum proves a
// record whole, so a damaged byte never turns into a wrong name; the size at both ends lets a
// reader find the next whole record after damage.
//
// Journals of format 2, which earlier versions wrote, are read too: their pair has no start,
// their folders no identity, their renames no device.
inline constexpr std::string_view kJournalMagic = "extchanger undo journal 3\n";
inline constexpr std::string_view kJournalMagicFormat2 = "extchanger undo journal 2\n";

enum class JournalFormat { kFormat2, kFormat3 };

// The smallest record: two sizes, the kind and the checksum.
inline constexpr std::size_t kRecordFrame = 13;
// No record of a sane journal comes near this: two names and a path.
inline constexpr std::uint32_t kLargestRecord = 1u << 20;

enum class RecordKind : char {
  kPair = 'P',
  kFolder = 'D',
  kRename = 'R',
  kSteps = 'S',
  kEnd = 'E',
  kUndone = 'U',
};

struct JournalRecord {
  RecordKind kind = RecordKind::kPair;
  // The pair: input and output extension. A folder: its path in `first`.
  // A rename: the old name in `first`, the new name in `second`.
  std::string_view first;
  std::string_view second;
  // A rename's folder record; the rename record of a steps record or an undone one.
  std::uint64_t offset = 0;
  // A rename's file; a folder's device and inode.
  FileIdentity identity;
  // A folder's file system, as JournalStore::FileSystemOf gives it (0 in format 2).
  std::uint64_t file_system = 0;
  RenameMethod method = RenameMethod::kThroughLink;
  // The end: rename records written and renames made.
  std::uint64_t records = 0;
  std::uint64_t made = 0;
  // The pair: when the run started, in ns since 1970 (0 in format 2).
  std::int64_t start_ns = 0;
};

// The records a run writes, in the current format.
void AppendPairRecord(std::int64_t start_ns, std::string_view input_ext,
                      std::string_view output_ext, std::string* out);
void AppendFolderRecord(const FileIdentity& folder, std::uint64_t file_system,
                        std::string_view path, std::string* out);
void AppendRenameRecord(std::uint64_t folder_offset, const FileIdentity& identity,
                        std::string_view name, std::string_view new_name, std::string* out);
void AppendStepsRecord(std::uint64_t rename_offset, RenameMethod method, std::string* out);
void AppendEndRecord(std::uint64_t records, std::uint64_t made, std::string* out);
// The mark an undo leaves of a rename it is done with, in a journal of either format.
void AppendUndoneRecord(std::uint64_t rename_offset, std::string* out);

// The size a record gives at the `size_field`'s four bytes.
std::uint32_t RecordSize(std::string_view size_field);

// Decodes one whole record (both sizes included) of a journal in `format`; nullopt when it is
// not a record that checks: sizes, checksum, kind, and the rules of its kind (a folder is
// absolute, a name is a name within its folder). The views point into `bytes`.
std::optional<JournalRecord> DecodeRecord(std::string_view bytes, JournalFormat format);

// CRC-32C (Castagnoli) of `bytes`, continuing from `crc` (0 to start).
std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace extchanger
