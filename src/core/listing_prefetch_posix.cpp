#include "core/listing_prefetch_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

namespace extchanger {
namespace {

// Listings read side by side, as many as a share answers well at once.
constexpr std::size_t kThreads = 16;
// Folders read ahead and not yet entered at most: each holds a descriptor.
constexpr std::size_t kMostAhead = 64;
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

struct ListingPrefetch::Entry {
  Key key;
  // The parent's descriptor, duplicated once for all its children.
  std::shared_ptr<UniqueFd> parent_fd;
  enum class State { kWaiting, kReading, kRead } state = State::kWaiting;
  // Taken or forgotten: nobody wants it any more.
  bool given_up = false;
  std::unique_ptr<Listing> listing;
  // What its read threw, for the walk to throw where it takes the listing.
  std::exception_ptr failure;
};

ListingPrefetch::ListingPrefetch(ReadListing read) : read_listing_(std::move(read)) {}

ListingPrefetch::~ListingPrefetch() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    quitting_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ListingPrefetch::ReadAhead(const void* parent, int parent_fd,
                                const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::lock_guard<std::mutex> held(lock_);
  // After a read threw, the walk reads each folder itself.
  if (failed_) return;
  auto fd = std::make_shared<UniqueFd>(fcntl(parent_fd, F_DUPFD_CLOEXEC, 0));
  if (!fd->valid()) return;
  if (threads_.empty()) {
    for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Serve(); });
  }
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    auto entry = std::make_shared<Entry>();
    entry->key = Key{parent, *name};
    entry->parent_fd = fd;
    if (!entries_.emplace(entry->key, entry).second) continue;
    waiting_.push_front(std::move(entry));
  }
  queued_.notify_all();
}

std::unique_ptr<ListingPrefetch::Listing> ListingPrefetch::Take(const void* parent,
                                                                const std::string& name) {
  std::unique_lock<std::mutex> held(lock_);
  const auto found = entries_.find(Key{parent, name});
  if (found == entries_.end()) return nullptr;
  const std::shared_ptr<Entry> entry = found->second;
  entries_.erase(found);
  if (entry->state == Entry::State::kWaiting) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), entry));
    return nullptr;
  }
  read_.wait(held, [&] { return entry->state == Entry::State::kRead; });
  --ahead_;
  queued_.notify_one();
  // Thrown where the walk would have read the folder itself: memory that ran out on a thread
  // ends the program with the same words as anywhere else, not with a terminate.
  if (entry->failure != nullptr) std::rethrow_exception(entry->failure);
  return std::move(entry->listing);
}

void ListingPrefetch::Forget(const void* parent) {
  const std::lock_guard<std::mutex> held(lock_);
  for (auto entry = entries_.lower_bound(Key{parent, std::string()});
       entry != entries_.end() && entry->first.first == parent;) {
    const std::shared_ptr<Entry>& forgotten = entry->second;
    if (forgotten->state == Entry::State::kWaiting) {
      waiting_.erase(std::find(waiting_.begin(), waiting_.end(), forgotten));
    } else if (forgotten->state == Entry::State::kRead) {
      --ahead_;
    }
    forgotten->given_up = true;
    entry = entries_.erase(entry);
  }
  queued_.notify_all();
}

void ListingPrefetch::CloseLater(UniqueFd fd) {
  const std::lock_guard<std::mutex> held(lock_);
  if (threads_.empty()) return;  // nothing was read ahead: fd closes here
  closes_.push_back(std::move(fd));
  queued_.notify_one();
}

void ListingPrefetch::Serve() {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    queued_.wait(held, [&] {
      return quitting_ || !closes_.empty() ||
             (!failed_ && !waiting_.empty() && ahead_ < kMostAhead);
    });
    // Closes are made side by side to the end: the walk's end need not wait for them in turn.
    if (!closes_.empty()) {
      UniqueFd closing = std::move(closes_.front());
      closes_.pop_front();
      held.unlock();
      closing.reset();
      held.lock();
      continue;
    }
    if (quitting_) return;
    const std::shared_ptr<Entry> entry = std::move(waiting_.front());
    waiting_.pop_front();
    entry->state = Entry::State::kReading;
    ++ahead_;
    held.unlock();
    std::unique_ptr<Listing> listing;
    std::exception_ptr failure;
    try {
      listing = read_listing_(entry->parent_fd->get(), entry->key.second);
    } catch (...) {
      failure = std::current_exception();
    }
    held.lock();
    entry->state = Entry::State::kRead;
    if (failure != nullptr) failed_ = true;
    if (entry->given_up) {
      // Forgotten while it was read: no one will take it, nor meet what its read threw.
      --ahead_;
      queued_.notify_one();
    } else {
      entry->listing = std::move(listing);
      entry->failure = failure;
    }
    read_.notify_all();
  }
}

std::unique_ptr<ListingPrefetch::Listing> ReadWholeListing(int parent_fd, const std::string& name) {
  auto listing = std::make_unique<ListingPrefetch::Listing>();
  listing->fd =
      UniqueFd(openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!listing->fd.valid() || fstat(listing->fd.get(), &listing->info) != 0) return nullptr;
  for (;;) {
    const std::size_t had = listing->records.size();
    listing->records.resize(had + kReadSize);
    const ssize_t got = RetryOnEintr(
        [&] { return getdents64(listing->fd.get(), listing->records.data() + had, kReadSize); });
    if (got < 0) return nullptr;
    listing->records.resize(had + static_cast<std::size_t>(got));
    if (got == 0) return listing;
  }
}

}  // namespace extchanger
