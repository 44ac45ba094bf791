#include "undo/journal_reader.h"

#include <algorithm>

namespace extchanger {
namespace {

// Large enough that reading a journal of a hundred thousand renames takes a few dozen reads.
constexpr std::size_t kWindowSize = 256 * 1024;
// Checksumming this much in search of records after damage is plenty for any real journal.
constexpr std::uint64_t kSearchBudget = 64 * 1024 * 1024;

}  // namespace

bool MemoryJournalSource::ReadAt(std::uint64_t offset, std::size_t length, std::string* out) {
  if (offset > bytes_.size()) {
    out->clear();
    return true;
  }
  out->assign(bytes_.substr(static_cast<std::size_t>(offset), length));
  return true;
}

std::optional<std::string_view> JournalReader::Bytes(std::uint64_t begin, std::uint64_t end) {
  if (end > size_ || begin > end) return std::nullopt;
  if (begin < window_begin_ || end > window_begin_ + window_.size()) {
    const std::uint64_t length = std::max<std::uint64_t>(kWindowSize, end - begin);
    // Reading goes one way at a time; the window reaches ahead in that way.
    if (!backward_) {
      window_begin_ = begin;
    } else {
      window_begin_ = end > length ? end - length : 0;
    }
    if (!source_.ReadAt(window_begin_, static_cast<std::size_t>(length), &window_)) {
      window_.clear();
      return std::nullopt;
    }
    if (begin < window_begin_ || end > window_begin_ + window_.size()) return std::nullopt;
  }
  return std::string_view(window_).substr(begin - window_begin_, end - begin);
}

std::optional<std::string_view> JournalReader::RecordAt(std::uint64_t begin) {
  const std::optional<std::string_view> size_field = Bytes(begin, begin + 4);
  if (!size_field) return std::nullopt;
  const std::uint32_t size = RecordSize(*size_field);
  if (size < kRecordFrame || size > kLargestRecord) return std::nullopt;
  const std::optional<std::string_view> bytes = Bytes(begin, begin + size);
  if (!bytes || !DecodeRecord(*bytes, format_)) return std::nullopt;
  return bytes;
}

bool JournalReader::IsCutShort(std::uint64_t begin) {
  if (size_ - begin < 4) return true;
  const std::optional<std::string_view> size_field = Bytes(begin, begin + 4);
  return size_field && RecordSize(*size_field) > size_ - begin;
}

std::uint64_t JournalReader::NextRecordAfter(std::uint64_t begin) {
  for (std::uint64_t candidate = begin + 1; candidate + kRecordFrame <= size_; ++candidate) {
    const std::optional<std::string_view> size_field = Bytes(candidate, candidate + 4);
    if (!size_field) return size_;
    const std::uint32_t size = RecordSize(*size_field);
    if (size < kRecordFrame || size > size_ - candidate || size > kLargestRecord) continue;
    if (search_budget_ < size) {
      search_ran_out_ = true;
      return size_;
    }
    search_budget_ -= size;
    if (RecordAt(candidate)) return candidate;
  }
  return size_;
}

void JournalReader::Take(const JournalRecord& record, std::uint64_t offset) {
  switch (record.kind) {
    case RecordKind::kPair:
      // Only the first record may be the pair.
      ++damaged_;
      return;
    case RecordKind::kFolder: {
      Folder folder{std::string(record.first), std::nullopt, record.file_system};
      if (format_ == JournalFormat::kFormat3) folder.identity = record.identity;
      folders_.emplace(offset, std::move(folder));
      return;
    }
    case RecordKind::kRename:
      // A rename whose folder did not check cannot be placed.
      if (folders_.count(record.offset) == 0) {
        ++damaged_;
        return;
      }
      renames_.push_back(offset);
      rename_folders_.push_back(record.offset);
      return;
    case RecordKind::kSteps: {
      const auto rename = std::lower_bound(renames_.begin(), renames_.end(), record.offset);
      if (rename == renames_.end() || *rename != record.offset) {
        ++damaged_;
        return;
      }
      const std::uint64_t folder = rename_folders_[rename - renames_.begin()];
      last_steps_.insert_or_assign(folders_.at(folder).path,
                                   std::make_pair(record.offset, record.method));
      return;
    }
    case RecordKind::kEnd:
      records_written_ = record.records;
      made_ = record.made;
      return;
    case RecordKind::kUndone:
      if (!std::binary_search(renames_.begin(), renames_.end(), record.offset)) {
        ++damaged_;
        return;
      }
      undone_.insert(record.offset);
      return;
  }
}

bool JournalReader::Scan(bool complete) {
  complete_ = complete;
  size_ = source_.size();
  search_budget_ = kSearchBudget;
  search_ran_out_ = false;
  // Both magics are as long: only the version differs.
  static_assert(kJournalMagic.size() == kJournalMagicFormat2.size());
  const std::optional<std::string_view> magic = Bytes(0, kJournalMagic.size());
  if (!magic) return false;
  if (*magic == kJournalMagic) {
    format_ = JournalFormat::kFormat3;
  } else if (*magic == kJournalMagicFormat2) {
    format_ = JournalFormat::kFormat2;
  } else {
    return false;
  }
  std::uint64_t position = kJournalMagic.size();
  std::optional<std::string_view> bytes = RecordAt(position);
  std::optional<JournalRecord> record = bytes ? DecodeRecord(*bytes, format_) : std::nullopt;
  if (!record || record->kind != RecordKind::kPair) return false;
  input_ext_ = record->first;
  output_ext_ = record->second;
  if (format_ == JournalFormat::kFormat3) run_start_ns_ = record->start_ns;
  position += bytes->size();

  std::uint64_t damaged_stretches = 0;
  while (position < size_) {
    bytes = RecordAt(position);
    if (bytes) {
      Take(*DecodeRecord(*bytes, format_), position);
      position += bytes->size();
      continue;
    }
    // A stopped run's last write may have reached the file in part, and so may a stopped
    // undo's, which comes after the end record. A size that runs past the end is that only
    // when no whole record follows: a damaged size field looks the same.
    const bool cut_short = (!complete || made_) && IsCutShort(position);
    const std::uint64_t next = NextRecordAfter(position);
    if (cut_short && next == size_ && !search_ran_out_) break;
    ++damaged_stretches;
    position = next;
  }
  damaged_ += damaged_stretches;
  // A run that ended wrote its end record last; without it the journal lost its tail.
  if (complete && !made_ && damaged_stretches == 0) ++damaged_;
  if (records_written_ && *records_written_ > renames_.size()) {
    damaged_ = std::max(damaged_, *records_written_ - renames_.size());
  }
  return true;
}

bool JournalReader::ForEachRenameBackward(const std::function<void(const JournalRename&)>& visit) {
  backward_ = true;
  std::string name;
  std::string new_name;
  for (auto offset = renames_.rbegin(); offset != renames_.rend(); ++offset) {
    if (undone_.count(*offset) != 0) continue;
    // Read whole by Scan; reading it again can fail only when the file can no longer be read.
    const std::optional<std::string_view> bytes = RecordAt(*offset);
    if (!bytes) return false;
    const JournalRecord record = *DecodeRecord(*bytes, format_);
    name = record.first;
    new_name = record.second;
    const Folder& folder = folders_[record.offset];
    JournalRename rename{folder.path, folder.identity, folder.file_system, name,
                         new_name,    record.identity, std::nullopt,       *offset};
    // A run that completed its journal returned from every rename: none was stopped between
    // its calls, and a rename that announced steps and failed (its new name taken) changed
    // nothing.
    const auto last_steps = last_steps_.find(folder.path);
    if (!complete_ && last_steps != last_steps_.end() && last_steps->second.first == *offset) {
      rename.steps = last_steps->second.second;
    }
    visit(rename);
  }
  return true;
}

std::vector<std::string_view> JournalReader::folder_paths() const {
  std::vector<std::string_view> paths;
  paths.reserve(folders_.size());
  for (const auto& [offset, folder] : folders_) paths.push_back(folder.path);
  return paths;
}

}  // namespace extchanger
