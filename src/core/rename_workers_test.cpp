#include "core/rename_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace extchanger {
namespace {

// Each work runs once on the threads; each done runs on the caller's.
TEST(RenameWorkersTest, EachWorkOnceEachDoneOnTheCallersThread) {
  RenameWorkers workers;
  std::vector<std::atomic<int>> runs(300);
  std::vector<int> done(300, 0);
  const std::thread::id caller = std::this_thread::get_id();
  bool done_elsewhere = false;
  workers.Run(
      runs.size(), [&](std::size_t i) { ++runs[i]; },
      [&](std::size_t i) {
        ++done[i];
        done_elsewhere = done_elsewhere || std::this_thread::get_id() != caller;
      },
      [] { return false; });
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i], 1) << i;
    EXPECT_EQ(done[i], 1) << i;
  }
  EXPECT_FALSE(done_elsewhere);
}

// Memory that runs out in a work reaches the caller as the exception it was, with the threads
// still there for the next batch; it never ends the program on a worker.
TEST(RenameWorkersTest, AWorkThatThrowsThrowsOnTheCallersThread) {
  RenameWorkers workers;
  EXPECT_THROW(workers.Run(
                   10'000,
                   [](std::size_t i) {
                     if (i == 5) throw std::bad_alloc();
                   },
                   [](std::size_t) {}, [] { return false; }),
               std::bad_alloc);

  std::atomic<std::size_t> after = 0;
  workers.Run(
      50, [&](std::size_t) { ++after; }, [](std::size_t) {}, [] { return false; });
  EXPECT_EQ(after.load(), 50u);
}

}  // namespace
}  // namespace extchanger
