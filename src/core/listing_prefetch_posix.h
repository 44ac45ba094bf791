#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files_posix.h"

namespace extchanger {

// Reads the listings of folders ahead of the walk, side by side, on file systems whose every
// call waits for a round trip (FUSE and network mounts): the walk goes one folder at a time, so
// the share would otherwise answer one call at a time. The walk asks for each folder it enters;
// one read ahead is handed over whole, one not begun is left to the walk. Threads start at the
// first folder asked for.
class ListingPrefetch {
 public:
  // What a read ahead found: the folder opened, its identity and its whole listing, as
  // getdents64 records back to back.
  struct Listing {
    UniqueFd fd;
    struct stat info {};
    std::vector<char> records;
  };
  // Reads the listing of the child folder `name` of the folder `parent_fd`, on the threads,
  // side by side; null when it cannot be read.
  using ReadListing =
      std::function<std::unique_ptr<Listing>(int parent_fd, const std::string& name)>;

  // Each folder is read with `read`.
  explicit ListingPrefetch(ReadListing read);
  // Reads under way and the closes asked for end first; no read not begun begins.
  ~ListingPrefetch();
  ListingPrefetch(const ListingPrefetch&) = delete;
  ListingPrefetch& operator=(const ListingPrefetch&) = delete;

  // Reads ahead the child folders `names` of the folder `parent` (a key the walk chooses),
  // whose descriptor is `parent_fd` (duplicated: the parent may give its own up). The names are
  // read before those asked for earlier: the walk enters them first.
  void ReadAhead(const void* parent, int parent_fd, const std::vector<std::string>& names);

  // The listing read ahead of the child `name` of `parent`, waited for if it is being read;
  // null when none was begun or it could not be read, and the walk opens the folder itself.
  // What its read threw is thrown here. Once a read has thrown, none other begins.
  std::unique_ptr<Listing> Take(const void* parent, const std::string& name);

  // Gives up whatever is read ahead below `parent`, which is closed.
  void Forget(const void* parent);

  // Closes a folder's descriptor on the threads: there a close waits for a round trip too.
  void CloseLater(UniqueFd fd);

 private:
  struct Entry;
  using Key = std::pair<const void*, std::string>;

  void Serve();

  const ReadListing read_listing_;
  std::mutex lock_;
  std::condition_variable queued_;
  std::condition_variable read_;
  std::map<Key, std::shared_ptr<Entry>> entries_;
  // Entries not begun, the next first.
  std::deque<std::shared_ptr<Entry>> waiting_;
  // Entries being read or read and not taken: each holds a descriptor.
  std::size_t ahead_ = 0;
  // Descriptors to close, all closed before the threads end.
  std::deque<UniqueFd> closes_;
  // Set once a read has thrown (memory ran out): no other read begins.
  bool failed_ = false;
  // Set when the threads are to end: a flag under the lock, which no wake-up can miss.
  bool quitting_ = false;
  std::vector<std::thread> threads_;
};

// The whole listing of the folder `name` inside `parent_fd`, opened as the walk opens a folder
// on a mount that may bring an ancestor back: without following a link, identified for the
// loop check. Null on any failure: the walk then opens the folder itself, meets it and says it.
std::unique_ptr<ListingPrefetch::Listing> ReadWholeListing(int parent_fd, const std::string& name);

}  // namespace extchanger
