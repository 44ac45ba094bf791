#pragma once

#include <cstdint>
#include <string>

#include "core/file_system.h"
#include "undo/journal_format.h"

namespace extchanger::testing {

// The bytes of an undo journal of format 2, as the versions before wrote them: a journal left
// from then, or one planted by someone who knows the format.
class Format2Journal {
 public:
  Format2Journal(const std::string& input_ext, const std::string& output_ext)
      : bytes_(kJournalMagicFormat2) {
    std::string pair;
    PutInteger(input_ext.size(), 4, &pair);
    Record('P', pair + input_ext + output_ext);
  }

  // A folder record; its offset, for the renames in it.
  std::uint64_t Folder(const std::string& path) { return Record('D', path); }

  // A rename record in the folder record at `folder`.
  void Rename(std::uint64_t folder, const FileIdentity& identity, const std::string& name,
              const std::string& new_name) {
    std::string body;
    PutInteger(folder, 8, &body);
    PutInteger(identity.inode, 8, &body);
    PutInteger(identity.size, 8, &body);
    PutInteger(static_cast<std::uint64_t>(identity.mtime_ns), 8, &body);
    body += identity.has_attributes ? '\1' : '\0';
    PutInteger(name.size(), 4, &body);
    Record('R', body + name + new_name);
  }

  // The end record of a run that made all of its `renames`.
  void End(std::uint64_t renames) {
    std::string body;
    PutInteger(renames, 8, &body);
    PutInteger(renames, 8, &body);
    Record('E', body);
  }

  const std::string& bytes() const { return bytes_; }

 private:
  static void PutInteger(std::uint64_t value, int bytes, std::string* out) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }

  // Appends a record of `kind` around `body`; its offset.
  std::uint64_t Record(char kind, const std::string& body) {
    const std::uint64_t offset = bytes_.size();
    std::string record;
    const std::uint64_t size = kRecordFrame + body.size();
    PutInteger(size, 4, &record);
    record += kind;
    record += body;
    PutInteger(Crc32c(record), 4, &record);
    PutInteger(size, 4, &record);
    bytes_ += record;
    return offset;
  }

  std::string bytes_;
};

}  // namespace extchanger::testing
