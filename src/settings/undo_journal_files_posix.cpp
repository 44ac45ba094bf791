/*
 * Lists, locks, renames and deletes the journals in a folder, and walks the records inside one. A
 * listing turns file names into a stem and a state; a journal is then locked before it is judged
 * or removed, so a run still writing keeps its file. JournalReader serves records from one sliding
 * window over the file. Scan has to come first, since it finds the range of valid records that the
 * backward walk covers.
 */
#include "settings/undo_journal_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "settings/undo_journal_format.h"

namespace extchanger {
namespace {

// Large enough that reading a journal of a hundred thousand renames takes a few dozen calls.
constexpr std::size_t kWindowSize = 256 * 1024;

// The leading dot matters: ".undone" ends in "done" but not in ".done", so a name matches at most
// one row, whatever their order.
constexpr std::array<std::pair<JournalState, std::string_view>, 4> kSuffixes = {{
    {JournalState::kOpen, ".open"},
    {JournalState::kComplete, ".done"},
    {JournalState::kInterrupted, ".interrupted"},
    {JournalState::kTakenBack, ".undone"},
}};

std::string_view SuffixOf(JournalState state) {
  for (const auto& [known, suffix] : kSuffixes) {
    if (known == state) return suffix;
  }
  // A state without a row gives an empty suffix, and ListJournals would pass over a file named
  // that way, so a new state needs a row above.
  return {};
}

std::optional<JournalName> ParseJournalName(std::string_view file_name) {
  for (const auto& [state, suffix] : kSuffixes) {
    if (file_name.size() > suffix.size() && file_name.ends_with(suffix)) {
      return JournalName{std::string(file_name.substr(0, file_name.size() - suffix.size())), state};
    }
  }
  return std::nullopt;
}

std::string PathOf(const std::string& folder, const JournalName& journal) {
  return folder + "/" + journal.FileName();
}

}  // namespace

std::string JournalName::FileName() const { return stem + std::string(SuffixOf(state)); }

std::optional<std::vector<JournalName>> ListJournals(const std::string& folder) {
  std::vector<JournalName> journals;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    if (errno == ENOENT) return journals;
    return std::nullopt;
  }
  // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
  // the two apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::optional<JournalName> journal = ParseJournalName(entry->d_name)) {
      journals.push_back(std::move(*journal));
    }
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  std::sort(journals.begin(), journals.end(),
            [](const JournalName& a, const JournalName& b) { return a.stem < b.stem; });
  return journals;
}

bool MarkJournal(const std::string& folder, const JournalName& journal, JournalState state) {
  const JournalName marked{journal.stem, state};
  return ::rename(PathOf(folder, journal).c_str(), PathOf(folder, marked).c_str()) == 0;
}

UniqueFd OpenJournalLocked(const std::string& folder, const JournalName& journal) {
  UniqueFd fd(::open(PathOf(folder, journal).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // The lock belongs to the open file, not to its name, so it outlives a rename and goes when the
  // returned descriptor is closed.
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

std::optional<std::string_view> JournalReader::Bytes(std::uint64_t begin, std::uint64_t end,
                                                     bool backward) {
  // A size read from a cut or damaged record may be anything; the file's size bounds it.
  if (end > file_size_) return std::nullopt;
  // A request inside the window costs no read. Otherwise the window is refilled to start at
  // `begin` or, going backward, to stop at `end`: for the last 4 bytes of a 1,000,000-byte file it
  // starts at 1,000,000 - 262,144 = 737,856, so records before them are already loaded.
  if (begin < window_begin_ || end > window_begin_ + window_.size()) {
    const std::uint64_t length = std::max<std::uint64_t>(kWindowSize, end - begin);
    window_begin_ = backward ? (end > length ? end - length : 0) : begin;
    window_.resize(length);
    std::size_t got = 0;
    while (got < length) {
      const ssize_t read = RetryOnEintr([&] {
        return ::pread(fd_, window_.data() + got, length - got,
                       static_cast<off_t>(window_begin_ + got));
      });
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    window_.resize(got);
    if (end > window_begin_ + window_.size()) return std::nullopt;
  }
  return std::string_view(window_).substr(begin - window_begin_, end - begin);
}

std::optional<std::string_view> JournalReader::RecordFrom(std::uint64_t begin) {
  const std::optional<std::string_view> size_field = Bytes(begin, begin + 4, false);
  if (!size_field) return std::nullopt;
  const std::uint32_t size = RecordSize(*size_field);
  if (size < kRecordFrame) return std::nullopt;
  return Bytes(begin, begin + size, false);
}

std::optional<std::string_view> JournalReader::RecordBefore(std::uint64_t end) {
  if (end < records_begin_ + kRecordFrame) return std::nullopt;
  const std::optional<std::string_view> size_field = Bytes(end - 4, end, true);
  if (!size_field) return std::nullopt;
  const std::uint32_t size = RecordSize(*size_field);
  // The upper bound keeps `end - size` from wrapping below zero or reaching back into the pair
  // record.
  if (size < kRecordFrame || size > end - records_begin_) return std::nullopt;
  return Bytes(end - size, end, true);
}

bool JournalReader::Scan(bool count_all) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return false;
  // Bytes refuses anything past file_size_, which starts at 0, so this must be set before the
  // first read.
  file_size_ = static_cast<std::uint64_t>(info.st_size);
  const std::optional<std::string_view> magic = Bytes(0, kJournalMagic.size(), false);
  if (!magic || *magic != kJournalMagic) return false;
  std::uint64_t position = kJournalMagic.size();
  std::optional<std::string_view> bytes = RecordFrom(position);
  std::optional<JournalRecord> record = bytes ? DecodeRecord(*bytes) : std::nullopt;
  if (!record || record->kind != RecordKind::kPair) return false;
  // Copied now, as the views point into the window that the next read may replace.
  input_ext_ = record->first;
  output_ext_ = record->second;
  position += bytes->size();
  records_begin_ = position;

  rename_count_ = 0;
  bool folder_seen = false;
  // The first record that does not decode or does not belong ends the walk without making the scan
  // fail. A rename has to follow a folder record and point to an earlier offset; LoadFolder later
  // checks that a folder record really starts there.
  while ((bytes = RecordFrom(position)) && (record = DecodeRecord(*bytes))) {
    if (record->kind == RecordKind::kFolder) {
      folder_seen = true;
    } else if (record->kind == RecordKind::kRename && folder_seen &&
               record->folder_offset < position) {
      ++rename_count_;
    } else {
      break;
    }
    position += bytes->size();
    // Stopping here also puts records_end_ just after the first rename, so a backward walk after
    // such a scan would visit that one alone.
    if (!count_all && rename_count_ > 0) break;
  }
  records_end_ = position;
  return true;
}

bool JournalReader::LoadFolder(std::uint64_t offset) {
  if (folder_offset_ == offset) return true;
  if (offset < records_begin_) return false;
  const std::optional<std::string_view> bytes = RecordFrom(offset);
  const std::optional<JournalRecord> record = bytes ? DecodeRecord(*bytes) : std::nullopt;
  if (!record || record->kind != RecordKind::kFolder) return false;
  folder_ = record->first;
  folder_offset_ = offset;
  return true;
}

bool JournalReader::ForEachRenameBackward(const std::function<void(const RenameRecord&)>& visit) {
  std::uint64_t position = records_end_;
  while (position > records_begin_) {
    const std::optional<std::string_view> bytes = RecordBefore(position);
    const std::optional<JournalRecord> record = bytes ? DecodeRecord(*bytes) : std::nullopt;
    if (!record) return false;
    position -= bytes->size();
    if (record->kind != RecordKind::kRename) continue;
    // The folder's record may lie outside the window, and reading it moves the window.
    name_ = record->first;
    new_name_ = record->second;
    const std::uint64_t inode = record->inode;
    if (!LoadFolder(record->folder_offset)) return false;
    // The views point into members that later records overwrite, so `visit` must copy what it
    // keeps.
    visit(RenameRecord{folder_, *folder_offset_, name_, new_name_, inode});
  }
  return true;
}

bool HoldsNoRename(int fd) {
  JournalReader reader(fd);
  // A file that Scan rejects counts as holding no rename, so the callers here remove an open one
  // too.
  return !reader.Scan(/*count_all=*/false) || reader.rename_count() == 0;
}

void RemoveOldJournals(const std::string& folder, std::size_t runs_kept) {
  const std::optional<std::vector<JournalName>> journals = ListJournals(folder);
  if (!journals) return;
  std::size_t runs_seen = 0;
  for (auto journal = journals->rbegin(); journal != journals->rend(); ++journal) {
    const UniqueFd fd = OpenJournalLocked(folder, *journal);
    if (fd.get() < 0) continue;
    // Only an open journal can lack a rename: the others were closed by a run that had one.
    const bool renamed_something =
        journal->state != JournalState::kOpen || !HoldsNoRename(fd.get());
    // runs_seen grows only for a run that renamed something. With runs_kept 2 and, from the
    // newest, done, empty open, undone, done: the first counts 1 and stays, the empty one goes
    // uncounted, the third counts 2 and stays, the last counts 3 and goes.
    if (renamed_something && ++runs_seen <= runs_kept) continue;
    ::unlink(PathOf(folder, *journal).c_str());
  }
}

std::vector<JournalName> UnannouncedInterruptedJournals(const std::string& folder) {
  std::vector<JournalName> interrupted;
  const std::optional<std::vector<JournalName>> journals = ListJournals(folder);
  if (!journals) return interrupted;
  for (const JournalName& journal : *journals) {
    if (journal.state != JournalState::kOpen) continue;
    // A run still going holds the lock; a killed one has let go of it.
    const UniqueFd fd = OpenJournalLocked(folder, journal);
    if (fd.get() < 0) continue;
    if (HoldsNoRename(fd.get())) {
      ::unlink(PathOf(folder, journal).c_str());
      continue;
    }
    interrupted.push_back(journal);
  }
  return interrupted;
}

void MarkAnnounced(const std::string& folder, const JournalName& journal) {
  MarkJournal(folder, journal, JournalState::kInterrupted);
}

}  // namespace extchanger
