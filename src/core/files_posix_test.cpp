#include "core/files_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace extchanger {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

struct HandOverCase {
  const char* name;
  // Does something with `held`; returns whatever holds the descriptor afterwards.
  UniqueFd (*step)(UniqueFd& held);
  bool closed_by_step;
};

void PrintTo(const HandOverCase& row, std::ostream* out) { *out << row.name; }

class HandOverTest : public ::testing::TestWithParam<HandOverCase> {};

// Whatever happens to a held descriptor, it is closed once: after the last owner has closed it,
// its number is given to another file, which the emptied objects must leave open.
TEST_P(HandOverTest, ClosesExactlyOnce) {
  Pipe pipe;
  const int fd = pipe.read_end.get();
  UniqueFd owner = GetParam().step(pipe.read_end);
  EXPECT_FALSE(pipe.read_end.valid());
  EXPECT_EQ(IsOpen(fd), !GetParam().closed_by_step);
  if (!GetParam().closed_by_step) {
    EXPECT_EQ(owner.get(), fd);
  }
  owner.reset();
  ASSERT_FALSE(IsOpen(fd));
  const UniqueFd null_file(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const UniqueFd same_number(dup2(null_file.get(), fd));
  ASSERT_EQ(same_number.get(), fd);
  pipe.read_end.reset();
  { const UniqueFd emptied = std::move(owner); }
  EXPECT_TRUE(IsOpen(fd));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HandOverTest,
    ::testing::Values(HandOverCase{"MoveConstruction",
                                   [](UniqueFd& held) { return UniqueFd(std::move(held)); }, false},
                      HandOverCase{"MoveAssignment",
                                   [](UniqueFd& held) {
                                     UniqueFd taker;
                                     taker = std::move(held);
                                     return taker;
                                   },
                                   false},
                      // The descriptor the taker held before is closed, not lost.
                      HandOverCase{"MoveAssignmentOverAHeldOne",
                                   [](UniqueFd& held) {
                                     UniqueFd taker(open("/dev/null", O_RDONLY | O_CLOEXEC));
                                     const int replaced = taker.get();
                                     taker = std::move(held);
                                     EXPECT_FALSE(IsOpen(replaced));
                                     return taker;
                                   },
                                   false},
                      HandOverCase{"Release",
                                   [](UniqueFd& held) { return UniqueFd(held.release()); }, false},
                      HandOverCase{"Reset",
                                   [](UniqueFd& held) {
                                     held.reset();
                                     return UniqueFd();
                                   },
                                   true},
                      HandOverCase{"Close",
                                   [](UniqueFd& held) {
                                     EXPECT_TRUE(held.close());
                                     return UniqueFd();
                                   },
                                   true}),
    [](const ::testing::TestParamInfo<HandOverCase>& row) { return row.param.name; });

struct Outcome {
  int result;
  int error;
};

struct RetryCase {
  const char* name;
  std::vector<Outcome> outcomes;  // what the call does on each try
  int result;
  int error;  // errno after a failure
  std::size_t calls;
};

void PrintTo(const RetryCase& row, std::ostream* out) { *out << row.name; }

class RetryOnEintrTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryOnEintrTest, RetriesOnlyInterruptedCalls) {
  std::size_t calls = 0;
  const int result = RetryOnEintr([&] {
    const Outcome& outcome = GetParam().outcomes.at(calls++);
    errno = outcome.error;
    return outcome.result;
  });
  EXPECT_EQ(result, GetParam().result);
  if (result == -1) {
    EXPECT_EQ(errno, GetParam().error);
  }
  EXPECT_EQ(calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetryOnEintrTest,
    ::testing::Values(
        RetryCase{"Succeeds", {{7, 0}}, 7, 0, 1},
        RetryCase{"SucceedsAfterSignals", {{-1, EINTR}, {-1, EINTR}, {0, 0}}, 0, 0, 3},
        RetryCase{"OtherErrorIsReturned", {{-1, EINTR}, {-1, EIO}}, -1, EIO, 2},
        // errno means nothing after a success, even when an earlier call left EINTR in it.
        RetryCase{"SuccessWithStaleErrno", {{3, EINTR}}, 3, 0, 1}),
    [](const ::testing::TestParamInfo<RetryCase>& row) { return row.param.name; });

extern "C" void IgnoreSignal(int) {}

// Makes SIGUSR1 interrupt the system call it arrives in, instead of restarting it.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART
    sigaction(SIGUSR1, &action, &saved_);
  }
  ~InterruptingSignal() { sigaction(SIGUSR1, &saved_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction saved_ {};
};

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// The writer sends its text in small pieces with pauses, and interrupts the reader, which waits
// for them, between pieces.
TEST(ReadAllTest, ReadsToTheEndAcrossSignals) {
  const InterruptingSignal interrupting;
  Pipe pipe;
  const std::string text = Pattern(64 * 1024);
  const pthread_t reader = pthread_self();
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size(); at += 4096) {
      pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      EXPECT_TRUE(WriteAll(pipe.write_end.get(), std::string_view(text).substr(at, 4096)));
    }
    pipe.write_end.reset();
  });
  std::string content = "kept:";
  EXPECT_TRUE(ReadAll(pipe.read_end.get(), &content));
  writer.join();
  EXPECT_EQ(content, "kept:" + text);
}

TEST(ReadAllTest, ReadErrorIsFalse) {
  const Pipe pipe;
  std::string content;
  EXPECT_FALSE(ReadAll(pipe.write_end.get(), &content));
}

// Far more than a pipe holds, drained slowly by a consumer that interrupts the writer as it
// goes: the writer's calls return short or fail with EINTR, and every byte still arrives once.
TEST(WriteAllTest, WritesEverythingToAPartialConsumer) {
  const InterruptingSignal interrupting;
  Pipe pipe;
  const std::string text = Pattern(1024 * 1024 + 17);
  const pthread_t writer = pthread_self();
  std::string received;
  std::thread consumer([&] {
    char buffer[3000];
    for (;;) {
      pthread_kill(writer, SIGUSR1);
      const ssize_t got =
          RetryOnEintr([&] { return read(pipe.read_end.get(), buffer, sizeof buffer); });
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_TRUE(WriteAll(pipe.write_end.get(), text));
  pipe.write_end.reset();
  consumer.join();
  EXPECT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text);
}

TEST(WriteAllTest, WriteErrorIsFalse) {
  const Pipe pipe;
  EXPECT_FALSE(WriteAll(pipe.read_end.get(), "x"));
}

}  // namespace
}  // namespace extchanger
