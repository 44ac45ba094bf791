#include "core/rename_workers.h"

#include <exception>
#include <utility>

namespace extchanger {

void RenameWorkers::Run(std::vector<std::size_t> works,
                        const std::function<void(std::size_t)>& work,
                        const std::function<void(std::size_t, std::vector<std::size_t>&)>& done,
                        const std::function<bool()>& stopping) {
  if (works.empty()) return;
  std::unique_lock<std::mutex> held(lock_);
  if (threads_.empty()) {
    for (std::size_t i = 0; i < kThreads; ++i) threads_.emplace_back([this] { Serve(); });
  }
  work_ = &work;
  queued_ = std::move(works);
  next_ = 0;
  ended_.clear();
  work_ready_.notify_all();
  std::size_t finished = 0;
  std::vector<std::size_t> ended;
  std::vector<std::size_t> following;
  // Every work begun has ended and none is left to begin.
  while (finished < next_ || next_ < queued_.size()) {
    work_ended_.wait(held, [&] { return !ended_.empty(); });
    ended.swap(ended_);
    // After a work that threw, what the others did is not told: the run ends with its error.
    const bool failed = failure_ != nullptr;
    held.unlock();
    bool stop = failed;
    std::exception_ptr done_failure;
    for (const std::size_t index : ended) {
      if (failed) break;
      try {
        done(index, following);
      } catch (...) {
        // As a work that threw: the works begun end first, then it is thrown here.
        done_failure = std::current_exception();
        break;
      }
      stop = stop || stopping();
    }
    finished += ended.size();
    ended.clear();
    held.lock();
    if (done_failure != nullptr && failure_ == nullptr) failure_ = done_failure;
    if (stop || failure_ != nullptr) {
      queued_.resize(next_);
    } else if (!following.empty()) {
      queued_.insert(queued_.begin() + static_cast<std::ptrdiff_t>(next_), following.begin(),
                     following.end());
      work_ready_.notify_all();
    }
    following.clear();
  }
  work_ = nullptr;
  // Thrown on the calling thread, as if the work had been done there: memory that ran out on a
  // worker ends the program with the same words as anywhere else, not with a terminate.
  if (failure_ != nullptr) std::rethrow_exception(std::exchange(failure_, nullptr));
}

RenameWorkers::~RenameWorkers() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    quitting_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void RenameWorkers::Serve() {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    work_ready_.wait(held,
                     [&] { return quitting_ || (work_ != nullptr && next_ < queued_.size()); });
    if (quitting_) return;
    const std::size_t index = queued_[next_++];
    const std::function<void(std::size_t)>& work = *work_;
    held.unlock();
    std::exception_ptr failure;
    try {
      work(index);
    } catch (...) {
      failure = std::current_exception();
    }
    held.lock();
    if (failure != nullptr && failure_ == nullptr) {
      failure_ = failure;
      queued_.resize(next_);  // no work begins after one that threw
    }
    ended_.push_back(index);
    work_ended_.notify_one();
  }
}

}  // namespace extchanger
