/*
 * Builds journal records in a caller's buffer and takes them apart again, without touching a file.
 * Each Append function opens a record, adds its body and closes it once the total size is known.
 * DecodeRecord accepts a record only if both sizes match the bytes it is given, then splits the
 * body by kind.
 */
#include "settings/undo_journal_format.h"

namespace extchanger {
namespace {

constexpr std::size_t kSizeField = 4;

void AppendInteger(std::uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t ReadInteger(std::string_view bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    // Without the cast to unsigned char, a byte of 0x80 or more would be sign-extended where char
    // is signed, setting all the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// Opens a record in `out`; returns where it starts, for CloseRecord.
std::size_t OpenRecord(RecordKind kind, std::string* out) {
  const std::size_t start = out->size();
  // Holds the place of the size until CloseRecord, since the body's length is not known yet.
  AppendInteger(0, kSizeField, out);
  out->push_back(static_cast<char>(kind));
  return start;
}

// Writes the record's size at both ends.
void CloseRecord(std::size_t start, std::string* out) {
  // The trailing size is not in `out` yet, so its 4 bytes are added: a folder record for "/a/" has
  // 4 + 1 + 3 = 8 so far, which makes 12.
  const std::size_t size = out->size() - start + kSizeField;
  AppendInteger(size, kSizeField, out);
  for (std::size_t i = 0; i < kSizeField; ++i) {
    (*out)[start + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
}

}  // namespace

void AppendPairRecord(std::string_view input_ext, std::string_view output_ext, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kPair, out);
  AppendInteger(input_ext.size(), 4, out);
  out->append(input_ext);
  out->append(output_ext);
  CloseRecord(start, out);
}

void AppendFolderRecord(std::string_view path, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kFolder, out);
  out->append(path);
  CloseRecord(start, out);
}

void AppendRenameRecord(std::uint64_t folder_offset, std::uint64_t inode, std::string_view name,
                        std::string_view new_name, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kRename, out);
  AppendInteger(folder_offset, 8, out);
  AppendInteger(inode, 8, out);
  AppendInteger(name.size(), 4, out);
  out->append(name);
  out->append(new_name);
  CloseRecord(start, out);
}

std::uint32_t RecordSize(std::string_view size_field) {
  return static_cast<std::uint32_t>(ReadInteger(size_field, kSizeField));
}

std::optional<JournalRecord> DecodeRecord(std::string_view bytes) {
  // The length check comes first, because RecordSize reads four bytes without checking that they
  // are there.
  if (bytes.size() < kRecordFrame || RecordSize(bytes) != bytes.size() ||
      RecordSize(bytes.substr(bytes.size() - kSizeField)) != bytes.size()) {
    return std::nullopt;
  }
  std::string_view body = bytes.substr(kSizeField + 1, bytes.size() - kRecordFrame);
  // The kind may be any byte; one that no case matches leaves the switch and ends in nullopt.
  JournalRecord record{static_cast<RecordKind>(bytes[kSizeField]), {}, {}};
  // Splits the body's rest at a length field; false when the length runs past its end.
  const auto split_at_length = [&]() {
    if (body.size() < 4) return false;
    const std::uint64_t length = ReadInteger(body, 4);
    body.remove_prefix(4);
    if (length > body.size()) return false;
    record.first = body.substr(0, length);
    record.second = body.substr(length);
    return true;
  };
  switch (record.kind) {
    case RecordKind::kPair:
      if (!split_at_length()) return std::nullopt;
      return record;
    case RecordKind::kFolder:
      // back() on an empty view is undefined, so emptiness is tested first.
      if (body.empty() || body.back() != '/') return std::nullopt;
      record.first = body;
      return record;
    case RecordKind::kRename:
      if (body.size() < 16) return std::nullopt;
      record.folder_offset = ReadInteger(body, 8);
      record.inode = ReadInteger(body.substr(8), 8);
      body.remove_prefix(16);
      // Unlike a pair's extensions, neither name may be empty.
      if (!split_at_length() || record.first.empty() || record.second.empty()) return std::nullopt;
      return record;
  }
  return std::nullopt;
}

}  // namespace extchanger
