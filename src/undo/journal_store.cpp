/*
 * Turns journal states into file name suffixes and back, and decides which journals are pruned or
 * reported as interrupted. Both decisions list the store, lock a journal through OpenLocked, look
 * for renames in open ones with a JournalReader, and then keep or remove it. They rely on List
 * giving the oldest first.
 */
#include "undo/journal_store.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace extchanger {
namespace {

constexpr std::array<std::pair<JournalState, std::string_view>, 5> kSuffixes = {{
    {JournalState::kOpen, ".open"},
    {JournalState::kComplete, ".done"},
    {JournalState::kInterrupted, ".interrupted"},
    {JournalState::kTakenBack, ".undone"},
    {JournalState::kDamaged, ".damaged"},
}};

std::string_view SuffixOf(JournalState state) {
  for (const auto& [known, suffix] : kSuffixes) {
    if (known == state) return suffix;
  }
  return {};
}

}  // namespace

std::string JournalName::FileName() const { return stem + std::string(SuffixOf(state)); }

std::optional<JournalName> ParseJournalName(std::string_view file_name) {
  for (const auto& [state, suffix] : kSuffixes) {
    // The name must be longer than the suffix, so ".open" alone is no journal and a parsed stem is
    // never empty.
    if (file_name.size() > suffix.size() && file_name.ends_with(suffix)) {
      return JournalName{std::string(file_name.substr(0, file_name.size() - suffix.size())), state};
    }
  }
  return std::nullopt;
}

long JournalWriterProcess(const JournalName& journal) {
  const std::size_t dash = journal.stem.rfind('-');
  if (dash == std::string::npos) return 0;
  char* end = nullptr;
  const long process = std::strtol(journal.stem.c_str() + dash + 1, &end, 10);
  // The digits must reach the end of the stem: "x-123" gives 123, while "x-12a" and "x-" give 0.
  return end != nullptr && *end == '\0' && process > 0 ? process : 0;
}

bool HoldsNoRename(JournalSource& journal) {
  JournalReader reader(journal);
  // A source that Scan refuses counts as holding no rename, so callers remove it.
  return !reader.Scan(/*complete=*/false) || reader.rename_count() == 0;
}

void RemoveOldJournals(JournalStore& store, std::size_t runs_kept) {
  std::string error;
  const std::optional<std::vector<JournalName>> journals = store.List(&error);
  if (!journals) return;
  std::size_t runs_seen = 0;
  // Goes from the newest back, so the runs counted first are the ones kept.
  for (auto journal = journals->rbegin(); journal != journals->rend(); ++journal) {
    OpenFailure failure;
    const std::unique_ptr<JournalFile> file = store.OpenLocked(*journal, &failure);
    if (!file) continue;
    // Only an open journal can lack a rename: the others were closed by a run that had one.
    const bool renamed_something = journal->state != JournalState::kOpen || !HoldsNoRename(*file);
    // With runs_kept 2, the third run that renamed something makes runs_seen 3 and is removed. A
    // journal without a rename never reaches the count.
    if (renamed_something && ++runs_seen <= runs_kept) continue;
    store.Remove(*journal);
  }
}

std::vector<JournalName> UnannouncedInterruptedJournals(JournalStore& store) {
  std::vector<JournalName> interrupted;
  std::string error;
  const std::optional<std::vector<JournalName>> journals = store.List(&error);
  if (!journals) return interrupted;
  for (const JournalName& journal : *journals) {
    if (journal.state != JournalState::kOpen) continue;
    // A run still going holds the lock; a killed one has let go of it.
    OpenFailure failure;
    const std::unique_ptr<JournalFile> file = store.OpenLocked(journal, &failure);
    if (!file) continue;
    if (HoldsNoRename(*file)) {
      store.Remove(journal);
      continue;
    }
    // `file` is destroyed at the end of each turn, so the journals returned are no longer locked.
    interrupted.push_back(journal);
  }
  return interrupted;
}

void MarkAnnounced(JournalStore& store, const JournalName& journal) {
  std::string error;
  // If this fails the journal stays open in name, and the next listing reports it again.
  store.Mark(journal, JournalState::kInterrupted, &error);
}

}  // namespace extchanger
