#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace extchanger {

// A few threads that make renames side by side, for file systems whose every call waits for a
// round trip (FUSE and network mounts): one call at a time would leave the share idle. The
// threads start at the first work given, so a run that never needs them starts none.
class RenameWorkers {
 public:
  // Calls in flight at once: enough to keep a share busy, few enough to be polite to it (a
  // server takes far more at once). A file costs five calls there: the look-up and attributes
  // that identify it for its record, and the rename's two look-ups and the rename itself.
  static constexpr std::size_t kThreads = 32;

  RenameWorkers() = default;
  ~RenameWorkers();
  RenameWorkers(const RenameWorkers&) = delete;
  RenameWorkers& operator=(const RenameWorkers&) = delete;

  // Runs work(i) on the threads for each i of `works`, in turn. done(i, next) runs on the
  // calling thread as each ends, in the order they end, and may put in `next` the works that
  // follow from it (a rename's next step), to begin before those still waiting; stopping() is
  // asked after each done: once it says true, no work not yet begun begins. Returns once every
  // work begun is done. Once a work or a done has thrown no other work begins, and its
  // exception is thrown here when the works begun have ended; done() is then not run for the
  // works that end after it.
  void Run(std::vector<std::size_t> works, const std::function<void(std::size_t)>& work,
           const std::function<void(std::size_t, std::vector<std::size_t>& next)>& done,
           const std::function<bool()>& stopping);

 private:
  void Serve();

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable work_ended_;
  // The work given, while Run waits for it; null between runs.
  const std::function<void(std::size_t)>* work_ = nullptr;
  // The works to run, in turn: those begun, then those waiting from `next_` on.
  std::vector<std::size_t> queued_;
  std::size_t next_ = 0;
  std::vector<std::size_t> ended_;
  // What the first work that threw threw, for Run to throw.
  std::exception_ptr failure_;
  // Set when the workers are to end: a flag under the lock, which no wake-up can miss.
  bool quitting_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace extchanger
