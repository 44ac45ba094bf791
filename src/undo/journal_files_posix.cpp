#include "undo/journal_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <utility>


namespace extchanger {
namespace {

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
  UniqueFd fd(::open(PathOf(folder, journal).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return UniqueFd();
  return fd;
}

long JournalWriterProcess(const JournalName& journal) {
  const std::size_t dash = journal.stem.rfind('-');
  if (dash == std::string::npos) return 0;
  char* end = nullptr;
  const long process = std::strtol(journal.stem.c_str() + dash + 1, &end, 10);
  return end != nullptr && *end == '\0' && process > 0 ? process : 0;
}

FileJournalSource::FileJournalSource(int fd) : fd_(fd) {
  struct stat info {};
  if (::fstat(fd, &info) == 0) size_ = static_cast<std::uint64_t>(info.st_size);
}

bool FileJournalSource::ReadAt(std::uint64_t offset, std::size_t length, std::string* out) {
  out->resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t read = RetryOnEintr([&] {
      return ::pread(fd_, out->data() + got, length - got, static_cast<off_t>(offset + got));
    });
    if (read < 0) return false;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  out->resize(got);
  return true;
}

bool HoldsNoRename(int fd) {
  FileJournalSource source(fd);
  JournalReader reader(source);
  return !reader.Scan(/*complete=*/false) || reader.rename_count() == 0;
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
