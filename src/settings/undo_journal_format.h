#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace extchanger {

// The bytes of an undo journal. A journal opens with kJournalMagic and a pair record, then
// holds folder and rename records in the order the run made them:
//
//   u32 size | u8 kind | body | u32 size        (size counts the whole record; little-endian)
//
//   pair    'P'  u32 length, input extension, output extension (the rest)
//   folder  'D'  absolute path ending with '/' (the rest)
//   rename  'R'  u64 offset of its folder record, u64 inode, u32 length, old name, new name (the
//   rest)
//
// Names and paths are bytes: lengths, not terminators, delimit them, so a newline or invalid
// UTF-8 is kept as it is. The size at both ends lets a reader walk the records backwards, and
// a record cut short by a killed run or a lost write is recognised: its two sizes disagree, or
// it runs past the end of the file.
inline constexpr std::string_view kJournalMagic = "extchanger undo journal 1\n";

// The smallest record: two sizes and the kind.
inline constexpr std::size_t kRecordFrame = 9;

enum class RecordKind : char { kPair = 'P', kFolder = 'D', kRename = 'R' };

struct JournalRecord {
  RecordKind kind;
  // The pair: input and output extension. A folder: its path in `first`.
  // A rename: the old name in `first`, the new name in `second`.
  std::string_view first;
  std::string_view second;
  std::uint64_t folder_offset = 0;
  std::uint64_t inode = 0;
};

void AppendPairRecord(std::string_view input_ext, std::string_view output_ext, std::string* out);
void AppendFolderRecord(std::string_view path, std::string* out);
void AppendRenameRecord(std::uint64_t folder_offset, std::uint64_t inode, std::string_view name,
                        std::string_view new_name, std::string* out);

// The size a record gives at the `size_field`'s four bytes.
std::uint32_t RecordSize(std::string_view size_field);

// Decodes one whole record (both sizes included); nullopt when it is not a well-formed record.
// The views point into `bytes`.
std::optional<JournalRecord> DecodeRecord(std::string_view bytes);

}  // namespace extchanger
