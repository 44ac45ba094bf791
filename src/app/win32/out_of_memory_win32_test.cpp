#include "app/win32/out_of_memory_win32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/window_test_support_win32.h"

namespace extchanger {
namespace {

struct EndCase {
  const char* label;
  std::function<int()> program;
  int exit_code;
  bool out_of_memory;  // whether the box says so
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.label; }

class ExitCodeOrOutOfMemoryTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ExitCodeOrOutOfMemoryTest, GivesTheExitCodeOrSaysMemoryRanOut) {
  const EndCase& c = GetParam();
  std::vector<std::string> shown;
  const int exit_code =
      ExitCodeOrOutOfMemory(c.program, [&](const std::string& text) { shown.push_back(text); });
  EXPECT_EQ(exit_code, c.exit_code);
  EXPECT_EQ(shown, c.out_of_memory ? std::vector<std::string>{OutOfMemoryText()}
                                   : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExitCodeOrOutOfMemoryTest,
    ::testing::Values(
        EndCase{"done", [] { return 0; }, 0, false}, EndCase{"refused", [] { return 2; }, 2, false},
        EndCase{"bad_alloc", []() -> int { throw std::bad_alloc(); }, 1, true},
        // More than any address space holds: the allocator itself refuses.
        EndCase{"allocation_refused",
                [] { return static_cast<int>(std::vector<char>(std::size_t{1} << 60).size()); }, 1,
                true}),
    testing::CaseLabel);

// Only running out of memory is the program's to say; any other exception is a fault, left to
// end the program as it would.
TEST(ExitCodeOrOutOfMemoryTest, OtherExceptionsPassThroughWithoutABox) {
  bool shown = false;
  EXPECT_THROW(ExitCodeOrOutOfMemory([]() -> int { throw std::length_error("too long"); },
                                     [&](const std::string&) { shown = true; }),
               std::length_error);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace extchanger
