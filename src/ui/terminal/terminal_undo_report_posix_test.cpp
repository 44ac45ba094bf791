/*
 * Runs one restored and one failed file through TerminalUndoReport in each mode and compares both
 * streams. MemoryStream holds the output, which is read back through Close once the report is
 * gone.
 */
#include "ui/terminal/terminal_undo_report_posix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace extchanger {
namespace {

// What a stream written in memory holds once it is closed.
class MemoryStream {
 public:
  // open_memstream keeps both addresses and updates buffer and size on a flush or close. `file_`
  // is declared last so that the other members' initializers run before this call and cannot
  // overwrite what it stores.
  MemoryStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~MemoryStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* get() const { return file_; }
  // Closing brings the buffer and size up to date; the null pointer then keeps the destructor from
  // closing the stream again.
  std::string Close() {
    std::fclose(file_);
    file_ = nullptr;
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

struct UndoLinesCase {
  const char* name;
  bool dry_run;
  bool verbose;
  const char* out;
};

class TerminalUndoReportTest : public ::testing::TestWithParam<UndoLinesCase> {};

TEST_P(TerminalUndoReportTest, SaysEachFileAsTheModeAsks) {
  MemoryStream out;
  MemoryStream errors;
  {
    TerminalUndoReport report("extchanger", GetParam().dry_run, GetParam().verbose, out.get(),
                              errors.get());
    report.Restored("/d/a.dcm", "/d/a.img");
    report.NotRestored("/d/b c.dcm", "/d/b c.img", "File exists");
  }
  EXPECT_EQ(out.Close(), GetParam().out);
  // The same in every mode: a failure is reported even when quiet.
  EXPECT_EQ(errors.Close(),
            "extchanger: cannot restore '/d/b c.dcm' to '/d/b c.img': File exists\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalUndoReportTest,
    ::testing::Values(UndoLinesCase{"Quiet", false, false, ""},
                      UndoLinesCase{"Verbose", false, true, "restored '/d/a.dcm' -> '/d/a.img'\n"},
                      UndoLinesCase{"DryRun", true, false,
                                    "would restore '/d/a.dcm' -> '/d/a.img'\n"}),
    [](const ::testing::TestParamInfo<UndoLinesCase>& tested) {
      // Becomes part of the test's name, so each must be unique and made of letters, digits or
      // underscores.
      return std::string(tested.param.name);
    });

}  // namespace
}  // namespace extchanger
