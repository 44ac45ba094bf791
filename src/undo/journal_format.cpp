#include "undo/journal_format.h"

#include <array>

#include "core/path_syntax.h"

namespace extchanger {
namespace {

constexpr std::size_t kSizeField = 4;
constexpr std::size_t kChecksumField = 4;

std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0);
    table[byte] = crc;
  }
  return table;
}

void AppendInteger(std::uint64_t value, int bytes, std::string* out) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t ReadInteger(std::string_view bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// Opens a record in `out`; returns where it starts, for CloseRecord.
std::size_t OpenRecord(RecordKind kind, std::string* out) {
  const std::size_t start = out->size();
  AppendInteger(0, kSizeField, out);
  out->push_back(static_cast<char>(kind));
  return start;
}

// Writes the record's size at both ends, with the checksum before the last.
void CloseRecord(std::size_t start, std::string* out) {
  const std::size_t size = out->size() - start + kChecksumField + kSizeField;
  for (std::size_t i = 0; i < kSizeField; ++i) {
    (*out)[start + i] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
  AppendInteger(Crc32c(std::string_view(*out).substr(start)), kChecksumField, out);
  AppendInteger(size, kSizeField, out);
}

// A name the journal may give back: one entry of a folder, never a way out of it. Only this
// system's separators separate: a Linux name may hold a backslash.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('\0') == std::string_view::npos &&
         name.find_first_of(NativePathSyntax().separators) == std::string_view::npos;
}

// Absolute on this system, ending with its separator: "/..." on Linux; "X:\..." or
// "\\server\share\..." on Windows. A path of the other system's form would be taken relative
// to the current folder. ".." may appear: the run writes a folder as the walk reached it, from a
// path as typed, and the system resolves it now as it did then.
bool IsAbsoluteFolder(std::string_view path) {
  const char separator = NativePathSyntax().separator;
  if (path.empty() || path.back() != separator || path.find('\0') != std::string_view::npos) {
    return false;
  }
  if (separator == '/') return path.front() == '/';
  const bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  const bool share = path.substr(0, 2) == "\\\\";
  return drive || share;
}

}  // namespace

std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = MakeCrcTable();
  crc = ~crc;
  for (const char byte : bytes) {
    crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xff] ^ (crc >> 8);
  }
  return ~crc;
}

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

void AppendRenameRecord(std::uint64_t folder_offset, const FileIdentity& identity,
                        std::string_view name, std::string_view new_name, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kRename, out);
  AppendInteger(folder_offset, 8, out);
  AppendInteger(identity.inode, 8, out);
  AppendInteger(identity.size, 8, out);
  AppendInteger(static_cast<std::uint64_t>(identity.mtime_ns), 8, out);
  out->push_back(identity.has_attributes ? 1 : 0);
  AppendInteger(name.size(), 4, out);
  out->append(name);
  out->append(new_name);
  CloseRecord(start, out);
}

void AppendStepsRecord(std::uint64_t rename_offset, RenameMethod method, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kSteps, out);
  AppendInteger(rename_offset, 8, out);
  out->push_back(static_cast<char>(method));
  CloseRecord(start, out);
}

void AppendEndRecord(std::uint64_t records, std::uint64_t made, std::string* out) {
  const std::size_t start = OpenRecord(RecordKind::kEnd, out);
  AppendInteger(records, 8, out);
  AppendInteger(made, 8, out);
  CloseRecord(start, out);
}

std::uint32_t RecordSize(std::string_view size_field) {
  return static_cast<std::uint32_t>(ReadInteger(size_field, kSizeField));
}

std::optional<JournalRecord> DecodeRecord(std::string_view bytes) {
  if (bytes.size() < kRecordFrame || bytes.size() > kLargestRecord ||
      RecordSize(bytes) != bytes.size() ||
      RecordSize(bytes.substr(bytes.size() - kSizeField)) != bytes.size()) {
    return std::nullopt;
  }
  const std::size_t checked = bytes.size() - kChecksumField - kSizeField;
  if (ReadInteger(bytes.substr(checked), kChecksumField) != Crc32c(bytes.substr(0, checked))) {
    return std::nullopt;
  }
  std::string_view body = bytes.substr(kSizeField + 1, checked - kSizeField - 1);
  JournalRecord record;
  record.kind = static_cast<RecordKind>(bytes[kSizeField]);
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
      if (!IsAbsoluteFolder(body)) return std::nullopt;
      record.first = body;
      return record;
    case RecordKind::kRename:
      if (body.size() < 33) return std::nullopt;
      record.offset = ReadInteger(body, 8);
      record.identity.inode = ReadInteger(body.substr(8), 8);
      record.identity.size = ReadInteger(body.substr(16), 8);
      record.identity.mtime_ns = static_cast<std::int64_t>(ReadInteger(body.substr(24), 8));
      record.identity.has_attributes = body[32] == 1;
      body.remove_prefix(33);
      if (!split_at_length() || !IsPlainName(record.first) || !IsPlainName(record.second)) {
        return std::nullopt;
      }
      return record;
    case RecordKind::kSteps:
      if (body.size() != 9) return std::nullopt;
      record.offset = ReadInteger(body, 8);
      record.method = static_cast<RenameMethod>(body[8]);
      switch (record.method) {
        case RenameMethod::kThroughLink:
        case RenameMethod::kOverPlaceholder:
        case RenameMethod::kThroughTemporaryName:
          return record;
      }
      return std::nullopt;
    case RecordKind::kEnd:
      if (body.size() != 16) return std::nullopt;
      record.records = ReadInteger(body, 8);
      record.made = ReadInteger(body.substr(8), 8);
      return record;
  }
  return std::nullopt;
}

}  // namespace extchanger
