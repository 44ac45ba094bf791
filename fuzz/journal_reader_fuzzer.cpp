// Feeds the undo journal reader what --undo gives it, Scan then ForEachRenameBackward, and
// checks what the undo relies on: every rename it hands out names an entry of an absolute
// folder (no separator, never "." or ".."), and comes from a record that checks.
//
// The first byte picks the way the input is read:
//   bit 0  the journal is complete (the run ended) or not (the run was stopped);
//   bit 1  clear: the rest is the journal's bytes as they are. Set: the rest describes a
//          journal that a Linux run could write, written with the Append* functions, and damage
//          done to it afterwards (bits flipped, stretches overwritten, the end cut off). Then
//          (unless it chose to mix in crafted records that check, which only the promises above
//          hold for) every rename read must be one of those written; undamaged, all are read,
//          last first, but those an undo marked done with; and when fewer come back than were
//          written, the reader says records were lost (a stopped run's journal may lose its last
//          records without saying so).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "undo/journal_format.h"
#include "undo/journal_reader.h"

namespace {

using extchanger::FileIdentity;
using extchanger::JournalRecord;
using extchanger::RecordKind;
using extchanger::RenameMethod;

bool HasNul(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// An entry's name as Linux allows it.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !HasNul(name);
}

// A folder the undo can open wherever it runs: absolute, ending with the separator.
bool IsAbsoluteFolder(std::string_view folder) {
  return !folder.empty() && folder.front() == '/' && folder.back() == '/' && !HasNul(folder);
}

using IdentityKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::int64_t, bool>;

IdentityKey KeyOf(const FileIdentity& identity) {
  return {identity.device, identity.inode, identity.size, identity.mtime_ns,
          identity.has_attributes};
}

// The format the bytes' magic names; the current one for anything else, which is no journal.
extchanger::JournalFormat FormatOf(std::string_view bytes) {
  return bytes.starts_with(extchanger::kJournalMagicFormat2) ? extchanger::JournalFormat::kFormat2
                                                             : extchanger::JournalFormat::kFormat3;
}

// A rename as the undo sees it, comparable.
struct Rename {
  std::string folder;
  std::string name;
  std::string new_name;
  IdentityKey identity;
  // Where its record and its folder's record were written, as [begin, end); not compared.
  std::pair<std::size_t, std::size_t> record{};
  std::pair<std::size_t, std::size_t> folder_record{};

  bool operator<(const Rename& other) const {
    return std::tie(folder, name, new_name, identity) <
           std::tie(other.folder, other.name, other.new_name, other.identity);
  }
  bool operator==(const Rename& other) const {
    return std::tie(folder, name, new_name, identity) ==
           std::tie(other.folder, other.name, other.new_name, other.identity);
  }
};

struct Reading {
  bool journal = false;
  std::vector<Rename> renames;  // last first
  std::vector<std::optional<RenameMethod>> steps;
  std::uint64_t damaged = 0;
};

Reading Read(std::string_view bytes, bool complete) {
  extchanger::MemoryJournalSource source(bytes);
  extchanger::JournalReader reader(source);
  Reading reading;
  reading.journal = reader.Scan(complete);
  if (!reading.journal) return reading;
  const bool read = reader.ForEachRenameBackward([&](const extchanger::JournalRename& rename) {
    CHECK(IsAbsoluteFolder(rename.folder));
    CHECK(IsEntryName(rename.name));
    CHECK(IsEntryName(rename.new_name));
    reading.renames.push_back(Rename{std::string(rename.folder), std::string(rename.name),
                                     std::string(rename.new_name), KeyOf(rename.identity)});
    reading.steps.push_back(rename.steps);
  });
  // Memory does not fail, so every rename Scan counted is visited.
  CHECK(read);
  CHECK(reader.rename_count() == reading.renames.size());
  reading.damaged = reader.damaged_count();
  return reading;
}

// Every record that checks wherever it starts, found without the reader: what it may give.
void CheckAgainstRecords(std::string_view bytes, const Reading& reading) {
  std::map<std::uint64_t, std::string> folders;
  std::vector<JournalRecord> renames;
  std::set<std::uint64_t> rename_offsets;
  std::set<RenameMethod> methods;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    const std::uint32_t size = extchanger::RecordSize(bytes.substr(at, 4));
    if (size < extchanger::kRecordFrame || size > bytes.size() - at) continue;
    const std::optional<JournalRecord> record =
        extchanger::DecodeRecord(bytes.substr(at, size), FormatOf(bytes));
    if (!record) continue;
    if (record->kind == RecordKind::kFolder) folders.emplace(at, record->first);
    if (record->kind == RecordKind::kRename) renames.push_back(*record);
    if (record->kind == RecordKind::kSteps) methods.insert(record->method);
  }
  std::set<Rename> checked;
  for (const JournalRecord& record : renames) {
    const auto folder = folders.find(record.offset);
    if (folder == folders.end()) continue;
    checked.insert(Rename{folder->second, std::string(record.first), std::string(record.second),
                          KeyOf(record.identity)});
  }
  for (std::size_t i = 0; i < reading.renames.size(); ++i) {
    CHECK(checked.count(reading.renames[i]) == 1);
    if (reading.steps[i]) CHECK(methods.count(*reading.steps[i]) == 1);
  }
}

// What the fuzzer chose, made into what a Linux run can write: a name holds neither '/' nor
// NUL and is not "." or ".."; a folder is "/" and a walked path (".." kept) and "/".
std::string EntryName(std::string bytes) {
  std::erase_if(bytes, [](char byte) { return byte == '/' || byte == '\0'; });
  if (bytes.empty() || bytes == "." || bytes == "..") bytes += '_';
  return bytes;
}

std::string FolderPath(std::string bytes) {
  std::erase(bytes, '\0');
  return "/" + bytes + "/";
}

// The journal of a Linux run, from the fuzzer's choices; `written` gets its renames in order,
// `ended` whether an end record closes it. Records that no run writes but that check, as
// anyone who can write in the state folder can make them, may be mixed in: then `crafted`.
std::string WriteJournal(FuzzedDataProvider& input, std::vector<Rename>* written,
                         std::vector<Rename>* undone, bool* ended, bool* crafted) {
  std::string bytes(extchanger::kJournalMagic);
  const std::string input_ext = input.ConsumeRandomLengthString(12);
  const std::string output_ext = input.ConsumeRandomLengthString(12);
  extchanger::AppendPairRecord(input.ConsumeIntegral<std::int64_t>(), input_ext, output_ext,
                               &bytes);
  struct Folder {
    std::uint64_t offset;
    std::uint64_t end;
    std::string path;
  };
  std::vector<Folder> folders;
  std::vector<std::uint64_t> rename_offsets;
  const int records = input.ConsumeIntegralInRange(0, 48);
  for (int i = 0; i < records && input.remaining_bytes() > 0; ++i) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
      case 0: {
        const std::string path = FolderPath(input.ConsumeRandomLengthString(48));
        FileIdentity identity;
        identity.device = input.ConsumeIntegral<std::uint64_t>();
        identity.inode = input.ConsumeIntegral<std::uint64_t>();
        const std::uint64_t offset = bytes.size();
        extchanger::AppendFolderRecord(identity, input.ConsumeIntegral<std::uint64_t>(), path,
                                       &bytes);
        folders.push_back(Folder{offset, bytes.size(), path});
        break;
      }
      case 1:
      case 2: {
        if (folders.empty()) break;
        const Folder& folder =
            folders[input.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
        const std::string name = EntryName(input.ConsumeRandomLengthString(24));
        const std::string new_name = EntryName(input.ConsumeRandomLengthString(24));
        FileIdentity identity;
        identity.device = input.ConsumeIntegral<std::uint64_t>();
        identity.inode = input.ConsumeIntegral<std::uint64_t>();
        identity.size = input.ConsumeIntegral<std::uint64_t>();
        identity.mtime_ns = input.ConsumeIntegral<std::int64_t>();
        identity.has_attributes = input.ConsumeBool();
        const std::uint64_t offset = bytes.size();
        rename_offsets.push_back(offset);
        extchanger::AppendRenameRecord(folder.offset, identity, name, new_name, &bytes);
        written->push_back(Rename{folder.path,
                                  name,
                                  new_name,
                                  KeyOf(identity),
                                  {offset, bytes.size()},
                                  {folder.offset, folder.end}});
        break;
      }
      case 3: {
        if (rename_offsets.empty()) break;
        const RenameMethod methods[] = {RenameMethod::kThroughLink, RenameMethod::kOverPlaceholder,
                                        RenameMethod::kThroughTemporaryName};
        extchanger::AppendStepsRecord(
            rename_offsets[input.ConsumeIntegralInRange<std::size_t>(0, rename_offsets.size() - 1)],
            input.PickValueInArray(methods), &bytes);
        break;
      }
      case 4: {
        // A folder of any bytes and a rename in it with names of any bytes.
        const std::uint64_t offset = bytes.size();
        extchanger::AppendFolderRecord(FileIdentity{}, 0, input.ConsumeRandomLengthString(48),
                                       &bytes);
        const std::string name = input.ConsumeRandomLengthString(24);
        extchanger::AppendRenameRecord(
            input.ConsumeBool() || folders.empty() ? offset : folders.back().offset, FileIdentity{},
            name, input.ConsumeRandomLengthString(24), &bytes);
        *crafted = true;
        break;
      }
    }
  }
  *ended = input.ConsumeBool();
  if (*ended) {
    extchanger::AppendEndRecord(rename_offsets.size(), rename_offsets.size(), &bytes);
    // An undo that left some of the run for later: the marks of the renames it is done with.
    const int marks = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < marks && !written->empty(); ++i) {
      const auto mark = written->begin() + input.ConsumeIntegralInRange<std::ptrdiff_t>(
                                               0, static_cast<std::ptrdiff_t>(written->size()) - 1);
      extchanger::AppendUndoneRecord(mark->record.first, &bytes);
      undone->push_back(*mark);
      written->erase(mark);
    }
  }
  return bytes;
}

// Damage that keeps every record where it was, as a disk or an interrupted write leaves it:
// at most three bits flipped (a checksum finds them all), stretches of zeros or of 0xFF, the
// end cut off. Whether any was done goes to `damaged`.
void Damage(FuzzedDataProvider& input, std::string* bytes, bool* damaged) {
  int flips = 0;
  while (input.remaining_bytes() > 0 && !bytes->empty()) {
    const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, bytes->size() - 1);
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        if (flips++ == 3) return;
        (*bytes)[at] = static_cast<char>((*bytes)[at] ^ (1 << input.ConsumeIntegralInRange(0, 7)));
        break;
      case 1:
      case 2: {
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(
            1, std::min<std::size_t>(64, bytes->size() - at));
        bytes->replace(at, length, length, input.ConsumeBool() ? '\0' : '\xff');
        break;
      }
      case 3:
        bytes->resize(at);
        break;
    }
    *damaged = true;
  }
}

void CheckWrittenJournal(FuzzedDataProvider& input, bool complete) {
  std::vector<Rename> written;  // without those an undo is done with
  std::vector<Rename> undone;
  bool ended = false;
  bool crafted = false;
  std::string bytes = WriteJournal(input, &written, &undone, &ended, &crafted);
  const std::string undamaged = bytes;
  bool damaged = false;
  Damage(input, &bytes, &damaged);
  const Reading reading = Read(bytes, complete);
  CheckAgainstRecords(bytes, reading);
  if (!reading.journal) {
    // Only damage to the magic or the pair makes it no journal.
    CHECK(damaged);
    return;
  }
  if (crafted) return;
  // Damage to an undo's mark gives its rename back to the next undo, which finds its file under
  // the old name.
  std::set<Rename> genuine(written.begin(), written.end());
  genuine.insert(undone.begin(), undone.end());
  for (const Rename& rename : reading.renames) CHECK(genuine.count(rename) == 1);
  // Damage costs the damaged records only: a rename whose record and folder record are as
  // written is read, wherever the damage is.
  const auto intact = [&](std::pair<std::size_t, std::size_t> range) {
    return range.second <= bytes.size() &&
           bytes.compare(range.first, range.second - range.first, undamaged, range.first,
                         range.second - range.first) == 0;
  };
  std::multiset<Rename> read(reading.renames.begin(), reading.renames.end());
  for (const Rename& rename : written) {
    if (!intact(rename.record) || !intact(rename.folder_record)) continue;
    const auto found = read.find(rename);
    CHECK(found != read.end());
    read.erase(found);
  }
  if (!damaged) {
    CHECK(reading.renames.size() == written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      CHECK(reading.renames[i] == written[written.size() - 1 - i]);
    }
  }
  // A loss is said. A stopped run's journal may lose its tail without a word: the stop may
  // cut its last write anywhere, and damage there looks the same.
  if (reading.renames.size() < written.size() && ended == complete) {
    bool lost_tail_only = !complete;
    for (std::size_t i = 0; lost_tail_only && i < reading.renames.size(); ++i) {
      lost_tail_only = reading.renames[reading.renames.size() - 1 - i] == written[i];
    }
    if (!lost_tail_only) CHECK(reading.damaged > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool complete = (data[0] & 1) != 0;
  const bool written = (data[0] & 2) != 0;
  if (!written) {
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    CheckAgainstRecords(bytes, Read(bytes, complete));
    return 0;
  }
  FuzzedDataProvider input(data + 1, size - 1);
  CheckWrittenJournal(input, complete);
  return 0;
}
