#include "undo/journal_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "core/path_syntax.h"

namespace extchanger {
namespace {

constexpr std::size_t kSizeField = 4;
constexpr std::size_t kChecksumField = 4;

// Slicing by eight: table k gives a byte's remainder followed by k zero bytes, so a loop step
// takes eight bytes at once. A record's checksum is paid for every file a run renames.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0);
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t shorter = tables[k - 1][byte];
      tables[k][byte] = (shorter >> 8) ^ tables[0][shorter & 0xff];
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t ReadInteger(std::string_view bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// Writes one record at the end of a string: sized once for the whole record, then filled in
// place, since a record is written for every file a run renames.
class RecordBuilder {
 public:
  RecordBuilder(RecordKind kind, std::size_t body_size, std::string* out)
      : out_(*out),
        start_(out->size()),
        size_(kSizeField + 1 + body_size + kChecksumField + kSizeField) {
    out_.resize(start_ + size_);
    next_ = out_.data() + start_;
    PutInteger<kSizeField>(size_);
    PutByte(static_cast<char>(kind));
  }

  // Closes the record: the checksum of all before it, then the size again.
  ~RecordBuilder() {
    const char* const start = out_.data() + start_;
    PutInteger<kChecksumField>(
        Crc32c(std::string_view(start, static_cast<std::size_t>(next_ - start))));
    PutInteger<kSizeField>(size_);
  }

  RecordBuilder(const RecordBuilder&) = delete;
  RecordBuilder& operator=(const RecordBuilder&) = delete;

  // The low `kBytes` bytes of `value`, least significant first: on a little-endian machine
  // they are already in memory that way and go in one store.
  template <std::size_t kBytes>
  void PutInteger(std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(next_, &value, kBytes);
    } else {
      for (std::size_t i = 0; i < kBytes; ++i) {
        next_[i] = static_cast<char>((value >> (8 * i)) & 0xff);
      }
    }
    next_ += kBytes;
  }
  void PutByte(char byte) { *next_++ = byte; }
  void PutBytes(std::string_view bytes) {
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
  }

 private:
  std::string& out_;
  const std::size_t start_;
  const std::size_t size_;
  char* next_ = nullptr;
};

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
  const auto& t = kCrcTables;
  const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  crc = ~crc;
  for (; left >= 8; left -= 8, next += 8) {
    const std::uint32_t low = crc ^ LittleEndian32(next);
    const std::uint32_t high = LittleEndian32(next + 4);
    crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
          t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^
          t[0][high >> 24];
  }
  for (; left > 0; --left, ++next) crc = t[0][(crc ^ *next) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void AppendPairRecord(std::int64_t start_ns, std::string_view input_ext,
                      std::string_view output_ext, std::string* out) {
  RecordBuilder record(RecordKind::kPair, 8 + 4 + input_ext.size() + output_ext.size(), out);
  record.PutInteger<8>(static_cast<std::uint64_t>(start_ns));
  record.PutInteger<4>(input_ext.size());
  record.PutBytes(input_ext);
  record.PutBytes(output_ext);
}

void AppendFolderRecord(const FileIdentity& folder, std::uint64_t file_system,
                        std::string_view path, std::string* out) {
  RecordBuilder record(RecordKind::kFolder, 3 * 8 + path.size(), out);
  record.PutInteger<8>(folder.device);
  record.PutInteger<8>(folder.inode);
  record.PutInteger<8>(file_system);
  record.PutBytes(path);
}

void AppendRenameRecord(std::uint64_t folder_offset, const FileIdentity& identity,
                        std::string_view name, std::string_view new_name, std::string* out) {
  RecordBuilder record(RecordKind::kRename, 5 * 8 + 1 + 4 + name.size() + new_name.size(), out);
  record.PutInteger<8>(folder_offset);
  record.PutInteger<8>(identity.device);
  record.PutInteger<8>(identity.inode);
  record.PutInteger<8>(identity.size);
  record.PutInteger<8>(static_cast<std::uint64_t>(identity.mtime_ns));
  record.PutByte(identity.has_attributes ? 1 : 0);
  record.PutInteger<4>(name.size());
  record.PutBytes(name);
  record.PutBytes(new_name);
}

void AppendStepsRecord(std::uint64_t rename_offset, RenameMethod method, std::string* out) {
  RecordBuilder record(RecordKind::kSteps, 8 + 1, out);
  record.PutInteger<8>(rename_offset);
  record.PutByte(static_cast<char>(method));
}

void AppendEndRecord(std::uint64_t records, std::uint64_t made, std::string* out) {
  RecordBuilder record(RecordKind::kEnd, 8 + 8, out);
  record.PutInteger<8>(records);
  record.PutInteger<8>(made);
}

void AppendUndoneRecord(std::uint64_t rename_offset, std::string* out) {
  RecordBuilder record(RecordKind::kUndone, 8, out);
  record.PutInteger<8>(rename_offset);
}

std::uint32_t RecordSize(std::string_view size_field) {
  return static_cast<std::uint32_t>(ReadInteger(size_field, kSizeField));
}

std::optional<JournalRecord> DecodeRecord(std::string_view bytes, JournalFormat format) {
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
  const bool format3 = format == JournalFormat::kFormat3;
  JournalRecord record;
  record.kind = static_cast<RecordKind>(bytes[kSizeField]);
  // Takes the next `count` bytes of the body as an integer; false when the body is shorter.
  const auto take = [&](int count, auto* value) {
    const auto length = static_cast<std::size_t>(count);
    if (body.size() < length) return false;
    *value = static_cast<std::remove_pointer_t<decltype(value)>>(ReadInteger(body, count));
    body.remove_prefix(length);
    return true;
  };
  // Splits the body's rest at a length field; false when the length runs past its end.
  const auto split_at_length = [&]() {
    std::uint64_t length = 0;
    if (!take(4, &length) || length > body.size()) return false;
    record.first = body.substr(0, length);
    record.second = body.substr(length);
    return true;
  };
  switch (record.kind) {
    case RecordKind::kPair:
      if (format3 && !take(8, &record.start_ns)) return std::nullopt;
      if (!split_at_length()) return std::nullopt;
      return record;
    case RecordKind::kFolder:
      if (format3 && !(take(8, &record.identity.device) && take(8, &record.identity.inode) &&
                       take(8, &record.file_system))) {
        return std::nullopt;
      }
      if (!IsAbsoluteFolder(body)) return std::nullopt;
      record.first = body;
      return record;
    case RecordKind::kRename: {
      std::uint8_t attributes = 0;
      if (!take(8, &record.offset) || (format3 && !take(8, &record.identity.device)) ||
          !take(8, &record.identity.inode) || !take(8, &record.identity.size) ||
          !take(8, &record.identity.mtime_ns) || !take(1, &attributes)) {
        return std::nullopt;
      }
      record.identity.has_attributes = attributes == 1;
      if (!split_at_length() || !IsPlainName(record.first) || !IsPlainName(record.second)) {
        return std::nullopt;
      }
      return record;
    }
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
    case RecordKind::kUndone:
      if (body.size() != 8) return std::nullopt;
      record.offset = ReadInteger(body, 8);
      return record;
  }
  return std::nullopt;
}

}  // namespace extchanger
