/*
 * Drives TerminalRunView with real descriptors and streams and compares what it writes. Input
 * comes from a pipe, a temporary file, /dev/null or a pseudo-terminal, so DetectAnswerSource and
 * the answer readers meet the real system calls. Output goes to temporary files, which are not
 * terminals, so the live status line stays off and the remaining text can be compared exactly. The
 * view borrows its descriptor and streams: the tests close them, often before the view is
 * destroyed, which works because its destructor writes only when a status line is showing.
 * Expected texts are the untranslated English ones.
 */
#include "ui/terminal/terminal_run_view_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/run_texts.h"

namespace extchanger {
namespace {

// A pipe whose write end has been fed `input` and closed.
int PipeWith(const std::string& input) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  // Nobody reads yet, so `input` has to fit in the pipe's buffer, or this write would block the
  // test.
  EXPECT_EQ(write(ends[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the write end closed, a read past `input` reports the end of input; left open, the cases
  // "ok" and "" below would wait for ever.
  close(ends[1]);
  return ends[0];
}

// Reads until the end of input, so the write end must be closed already, as PipeWith leaves it.
std::string Drain(int fd) {
  std::string rest;
  char byte = 0;
  while (read(fd, &byte, 1) == 1) rest += byte;
  return rest;
}

TEST(TerminalRunViewTest, AScriptAnswersWithOneLine) {
  // An empty line is OK, as Enter is, but no input at all ("") is a cancel: ReadLineAnswer keeps
  // the two apart by whether it got any byte. "OK\r\n" loses its '\r' and matches whatever its
  // case, "ok" may end without a newline, and " ok" fails because spaces are not trimmed.
  const struct {
    const char* input;
    bool ok;
  } cases[] = {
      {"\n", true},    {"ok\n", true}, {"OK\r\n", true}, {"ok", true},
      {"no\n", false}, {"", false},    {"yes\n", false}, {" ok\n", false},
  };
  for (const auto& c : cases) {
    const int fd = PipeWith(c.input);
    std::FILE* out = std::tmpfile();
    // A null errors stream leaves the view without a status line; Confirm writes to `out` alone.
    TerminalRunView view("extchanger", AnswerSource::kScript, fd, out, nullptr);
    EXPECT_EQ(view.Confirm("Convert?"), c.ok) << '"' << c.input << '"';
    std::fclose(out);
    close(fd);
  }
}

TEST(TerminalRunViewTest, AScriptsLaterLinesStayUnread) {
  const int fd = PipeWith("\nsecond\n");
  std::FILE* out = std::tmpfile();
  TerminalRunView view("extchanger", AnswerSource::kScript, fd, out, nullptr);
  EXPECT_TRUE(view.Confirm("Convert?"));
  // Holds because the view reads one byte at a time and stops at the first newline; a buffered
  // read would have swallowed "second" too.
  EXPECT_EQ(Drain(fd), "second\n");
  std::fclose(out);
  close(fd);
}

TEST(TerminalRunViewTest, NobodyToAnswerMeansCancel) {
  std::FILE* out = std::tmpfile();
  // The descriptor can be -1 because this source returns false without reading.
  TerminalRunView view("extchanger", AnswerSource::kNobody, -1, out, nullptr);
  EXPECT_FALSE(view.Confirm(ConfirmationText(1, ".A&B", "")));
  std::rewind(out);
  char line[128] = {};
  // Takes the first line only, since the notice that nobody can answer follows it. The
  // confirmation text must therefore be a single line that fits in the buffer with its newline.
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_EQ(std::string(line), ConfirmationText(1, ".A&B", "") + "\n");
  std::fclose(out);
}

TEST(TerminalRunViewTest, AnswerSourceFollowsStandardInput) {
  const int fd = PipeWith("");
  EXPECT_EQ(DetectAnswerSource(fd), AnswerSource::kScript);
  close(fd);
  // /dev/null is a character device but no terminal, so it fails both isatty and the check for a
  // pipe, file or socket.
  const int null_fd = open("/dev/null", O_RDONLY);
  EXPECT_EQ(DetectAnswerSource(null_fd), AnswerSource::kNobody);
  close(null_fd);
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(DetectAnswerSource(fileno(file)), AnswerSource::kScript);
  std::fclose(file);
}

// The whole of what `file` holds.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // `byte` is an int so that EOF stays distinct from a byte of value 0xff.
  for (int byte; (byte = std::fgetc(file)) != EOF;) text += static_cast<char>(byte);
  return text;
}

// Each failure is one line on the errors stream, in the words of the system's own tools, with
// the names quoted so that none can break the line; nothing goes to the dialogs' stream.
TEST(TerminalRunViewTest, EachFailureIsOneLineOnTheErrorsStream) {
  using Kind = RunFailure::Kind;
  // The fields are kind, path, new path, reason and, where it matters, the number of files. Two
  // kinds break the "TITLE: what: reason" pattern: kUnreadFileSet puts its reason in parentheses,
  // and kNotDicom drops it because its text already says so. The counts 1 and 2 check singular and
  // plural, and the last case checks that a newline in a name is printed as a backslash and an n.
  const struct {
    RunFailure failure;
    const char* line;
  } cases[] = {
      {{Kind::kRename, "d/a.img", "d/a.dcm", "File exists"},
       "extchanger: cannot rename 'd/a.img' to 'd/a.dcm': File exists\n"},
      {{Kind::kReadFolder, "d/sub", "", "Permission denied"},
       "extchanger: cannot read folder 'd/sub': Permission denied\n"},
      {{Kind::kAccess, "missing", "", "No such file or directory"},
       "extchanger: cannot access 'missing': No such file or directory\n"},
      {{Kind::kVanished, "scans", "", "2 were moved or deleted after the count"},
       "extchanger: files counted in 'scans' are gone: 2 were moved or deleted after the count\n"},
      {{Kind::kKeptForFileSet, "CD/DICOMDIR", "", "renaming them would break it", 3},
       "extchanger: kept 3 files that 'CD/DICOMDIR' lists: renaming them would break it\n"},
      {{Kind::kUnreadFileSet, "CD", "", "it has no \"DICM\" after its 128-byte preamble"},
       "extchanger: kept the files below 'CD': its DICOMDIR cannot be read (it has no \"DICM\" "
       "after its 128-byte preamble)\n"},
      {{Kind::kUnreadFile, "scans/IM0001.IMA", "", "Permission denied"},
       "extchanger: cannot read 'scans/IM0001.IMA': Permission denied\n"},
      {{Kind::kNotDicom, "", "", "not DICOM", 1}, "extchanger: left 1 file that is not DICOM\n"},
      {{Kind::kNotDicom, "", "", "not DICOM", 2}, "extchanger: left 2 files that are not DICOM\n"},
      {{Kind::kRename, "d/a\nb.img", "d/a\nb.dcm", "Permission denied"},
       "extchanger: cannot rename 'd/a'$'\\n''b.img' to 'd/a'$'\\n''b.dcm': Permission "
       "denied\n"},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    // Fresh streams for each case let the whole content be compared with one line; the descriptor
    // is -1 because showing a failure reads nothing.
    TerminalRunView view("extchanger", AnswerSource::kScript, -1, out, errors);
    view.ShowFailure(c.failure);
    EXPECT_EQ(Contents(errors), c.line);
    EXPECT_EQ(Contents(out), "");
    std::fclose(out);
    std::fclose(errors);
  }
}

// A dry run's list: what it would leave stands beside what it would rename.
TEST(TerminalRunViewTest, ADryRunListsTheFilesItWouldLeave) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  TerminalRunView view("extchanger", AnswerSource::kScript, -1, out, errors);
  // The view is not verbose, so this line appears only because the rename is planned.
  view.ShowRename("scans/IM1", "scans/IM1.dcm", /*planned=*/true);
  view.ShowNotTaken("scans/brain\n.img", "not DICOM");
  EXPECT_EQ(Contents(out),
            "would rename 'scans/IM1' -> 'scans/IM1.dcm'\n"
            "would leave 'scans/brain'$'\\n''.img': not DICOM\n");
  EXPECT_EQ(Contents(errors), "");
  std::fclose(out);
  std::fclose(errors);
}

// The line that sums a run up counts each reason as often as a failure gave it; files a
// DICOMDIR lists were kept by right, and files that are not DICOM left by right.
TEST(TerminalRunViewTest, FailureReasonsAreCountedForTheSummary) {
  using Kind = RunFailure::Kind;
  std::FILE* errors = std::tmpfile();
  // ShowFailure writes to the errors stream alone, so `out` can be null here.
  TerminalRunView view("extchanger", AnswerSource::kScript, -1, nullptr, errors);
  view.ShowFailure({Kind::kRename, "a.img", "a.dcm", "Read-only file system"});
  view.ShowFailure({Kind::kRename, "b.img", "b.dcm", "Read-only file system"});
  view.ShowFailure({Kind::kReadFolder, "sub", "", "Permission denied"});
  view.ShowFailure({Kind::kKeptForFileSet, "CD/DICOMDIR", "", "renaming them would break it", 3});
  view.ShowFailure({Kind::kNotDicom, "", "", "not DICOM", 2});
  // Two renames share one reason and the folder adds another. The last two failures, of 3 and 2
  // files, add nothing: their kinds are skipped, and the map counts failures, not files.
  const std::map<std::string, std::uint64_t> expected = {{"Permission denied", 1},
                                                         {"Read-only file system", 2}};
  EXPECT_EQ(view.failure_reasons(), expected);
  std::fclose(errors);
}

// Every failure was said as it happened: the report at the end adds nothing.
TEST(TerminalRunViewTest, TheReportAtTheEndSaysNothingMore) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  TerminalRunView view("extchanger", AnswerSource::kScript, -1, out, errors);
  RunReport report;
  report.Add({RunFailure::Kind::kRename, "a.img", "a.dcm", "File exists"});
  view.ShowReport(report, 1);
  EXPECT_EQ(Contents(errors), "");
  EXPECT_EQ(Contents(out), "");
  std::fclose(out);
  std::fclose(errors);
}

TEST(TerminalRunViewTest, AnErrorIsTheProgramsOwnWordOnTheErrorsStream) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  TerminalRunView view("extchanger", AnswerSource::kScript, -1, out, errors);
  // The text is printed as given after the title; unlike the names in failures, it is not quoted
  // by the view.
  view.ShowError("The output extension \"x/y\" cannot contain \"/\".");
  EXPECT_EQ(Contents(errors), "extchanger: The output extension \"x/y\" cannot contain \"/\".\n");
  EXPECT_EQ(Contents(out), "");
  std::fclose(out);
  std::fclose(errors);
}

// A pseudo-terminal stands for a person at the keyboard.
class PseudoTerminal {
 public:
  // The terminal end can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from
  // becoming the test process's controlling terminal.
  PseudoTerminal() {
    controller_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(controller_);
    unlockpt(controller_);
    terminal_ = open(ptsname(controller_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    close(terminal_);
    close(controller_);
  }
  // Bytes written to the controller arrive as input at the terminal end. ASSERT_EQ needs a
  // function that returns void, and a failure leaves only this function, not the test.
  void Type(const std::string& keys) {
    ASSERT_EQ(write(controller_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int terminal() const { return terminal_; }

 private:
  int controller_;
  int terminal_;
};

TEST(TerminalRunViewTest, AtATerminalOneKeyDecides) {
  // Keys without a meaning are skipped: "xy\r" is decided by Enter and "zC" by the C. The terminal
  // may pass '\r' on as '\n', and ReadKeyAnswer takes either as OK.
  const struct {
    const char* keys;
    bool ok;
  } cases[] = {
      {"\r", true}, {"xy\r", true}, {"\x1b", false}, {"c", false}, {"zC", false},
  };
  for (const auto& c : cases) {
    PseudoTerminal tty;
    ASSERT_EQ(DetectAnswerSource(tty.terminal()), AnswerSource::kTerminal);
    // The keys are queued before Confirm turns line mode off. They survive because the view
    // changes the mode with TCSANOW; TCSAFLUSH would discard them, and Confirm would wait for
    // ever.
    tty.Type(c.keys);
    std::FILE* out = std::tmpfile();
    TerminalRunView view("extchanger", AnswerSource::kTerminal, tty.terminal(), out, nullptr);
    EXPECT_EQ(view.Confirm("Convert?"), c.ok) << c.keys;
    std::fclose(out);
  }
}

}  // namespace
}  // namespace extchanger
