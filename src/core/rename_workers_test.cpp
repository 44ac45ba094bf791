#include "core/rename_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

namespace extchanger {
namespace {

std::vector<std::size_t> Works(std::size_t count) {
  std::vector<std::size_t> works(count);
  std::iota(works.begin(), works.end(), 0);
  return works;
}

// Each work runs once on the threads; each done runs on the caller's.
TEST(RenameWorkersTest, EachWorkOnceEachDoneOnTheCallersThread) {
  RenameWorkers workers;
  std::vector<std::atomic<int>> runs(300);
  std::vector<int> done(300, 0);
  const std::thread::id caller = std::this_thread::get_id();
  bool done_elsewhere = false;
  workers.Run(
      Works(runs.size()), [&](std::size_t i) { ++runs[i]; },
      [&](std::size_t i, std::vector<std::size_t>&) {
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

// A work that a done puts next begins before the works still waiting: a folder's next rename
// begins as the one before it ends, not behind every other.
TEST(RenameWorkersTest, TheWorksADoneGivesBeginBeforeThoseWaiting) {
  RenameWorkers workers;
  constexpr std::size_t kSteps = 50;
  constexpr std::size_t kWaiting = 1000;
  std::atomic<std::size_t> waiting_begun = 0;
  std::atomic<std::size_t> waiting_begun_before_last_step = 0;
  std::vector<std::size_t> works = {0};
  for (std::size_t i = kSteps; i < kSteps + kWaiting; ++i) works.push_back(i);
  workers.Run(
      std::move(works),
      [&](std::size_t i) {
        if (i == kSteps - 1) waiting_begun_before_last_step = waiting_begun.load();
        if (i < kSteps) return;
        ++waiting_begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      },
      [&](std::size_t i, std::vector<std::size_t>& next) {
        if (i + 1 < kSteps) next.push_back(i + 1);
      },
      [] { return false; });
  EXPECT_EQ(waiting_begun.load(), kWaiting);
  EXPECT_LT(waiting_begun_before_last_step.load(), kWaiting);
}

// Once stopping says true, neither the works waiting nor those a done gives begin. Each work
// lasts a millisecond, so that the stop comes while works are still to begin however the
// threads are scheduled.
TEST(RenameWorkersTest, AStopBeginsNoWorkMore) {
  RenameWorkers workers;
  std::atomic<std::size_t> begun = 0;
  std::size_t done = 0;
  workers.Run(
      Works(10'000),
      [&](std::size_t) {
        ++begun;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&](std::size_t i, std::vector<std::size_t>& next) {
        ++done;
        next.push_back(i);
      },
      [&] { return done >= 5; });
  EXPECT_EQ(begun.load(), done);
  EXPECT_LT(done, 10'000u);
}

// Memory that runs out in a work reaches the caller as the exception it was, with the threads
// still there for the next batch; it never ends the program on a worker.
TEST(RenameWorkersTest, AWorkThatThrowsThrowsOnTheCallersThread) {
  RenameWorkers workers;
  EXPECT_THROW(workers.Run(
                   Works(10'000),
                   [](std::size_t i) {
                     if (i == 5) throw std::bad_alloc();
                   },
                   [](std::size_t, std::vector<std::size_t>&) {}, [] { return false; }),
               std::bad_alloc);

  std::atomic<std::size_t> after = 0;
  workers.Run(
      Works(50), [&](std::size_t) { ++after; }, [](std::size_t, std::vector<std::size_t>&) {},
      [] { return false; });
  EXPECT_EQ(after.load(), 50u);
}

// Memory that runs out while the caller hears of a work ends the run the same way: the works
// begun end, no other begins, and the exception reaches the caller.
TEST(RenameWorkersTest, ADoneThatThrowsThrowsOnceTheWorksBegunHaveEnded) {
  RenameWorkers workers;
  std::atomic<std::size_t> begun = 0;
  std::atomic<std::size_t> ended = 0;
  EXPECT_THROW(workers.Run(
                   Works(10'000),
                   [&](std::size_t) {
                     ++begun;
                     std::this_thread::sleep_for(std::chrono::milliseconds(2));
                     ++ended;
                   },
                   [](std::size_t, std::vector<std::size_t>&) { throw std::bad_alloc(); },
                   [] { return false; }),
               std::bad_alloc);
  EXPECT_EQ(ended.load(), begun.load());
  EXPECT_LT(begun.load(), 10'000u);

  std::atomic<std::size_t> after = 0;
  workers.Run(
      Works(50), [&](std::size_t) { ++after; }, [](std::size_t, std::vector<std::size_t>&) {},
      [] { return false; });
  EXPECT_EQ(after.load(), 50u);
}

}  // namespace
}  // namespace extchanger
