#include "ui/terminal/terminal_run_view_posix.h"

#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "core/ascii.h"
#include "core/files_posix.h"
#include "core/run_texts.h"
#include "core/text_catalog.h"
#include "ui/quoted_name.h"

namespace extchanger {
namespace {

constexpr char kEscape = 0x1b;
// Look at the clock only every so many files, and redraw at most ten times a second, so that
// the status line costs nothing next to the walk.
constexpr std::uint64_t kFilesBetweenClockChecks = 1024;
constexpr std::int64_t kNanosecondsBetweenDraws = 100'000'000;

std::int64_t NowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Reads one byte, retrying after signals. False at the end of input or on an error.
bool IsOkLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.empty() || EqualsIgnoringAsciiCase(line, "ok");
}

}  // namespace

AnswerSource DetectAnswerSource(int input_fd) {
  if (isatty(input_fd)) return AnswerSource::kTerminal;
  struct stat info {};
  if (fstat(input_fd, &info) == 0 &&
      (S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) || S_ISSOCK(info.st_mode))) {
    return AnswerSource::kScript;
  }
  return AnswerSource::kNobody;
}

TerminalRunView::TerminalRunView(std::string title, AnswerSource source, int input_fd,
                                 std::FILE* out, std::FILE* errors)
    : title_(std::move(title)),
      source_(source),
      input_fd_(input_fd),
      out_(out),
      errors_(errors),
      status_(errors != nullptr && isatty(fileno(errors)) ? errors : nullptr) {}

void TerminalRunView::ShowProgress(const ProgressBar&, const PassStatus& status) {
  if (status_ == nullptr) return;
  // Each pass counts its files from zero; the renaming pass is shown from its start.
  if (status.count_only != counting_shown_) {
    counting_shown_ = status.count_only;
    next_check_ = 0;
    last_draw_ns_ = 0;
  }
  if (status.files_visited < next_check_) return;
  next_check_ = status.files_visited + kFilesBetweenClockChecks;
  const std::int64_t now = NowNanoseconds();
  if (now - last_draw_ns_ < kNanosecondsBetweenDraws) return;
  last_draw_ns_ = now;
  if (status.count_only) {
    // English says "files" even of one; the other languages count.
    const std::string line =
        Formatted(LocalizedCount("counting: %s files seen, %s matching",
                                 "counting: %s files seen, %s matching", status.files_visited),
                  {std::to_string(status.files_visited), std::to_string(status.matches)});
    std::fprintf(status_, "\r\033[K%s: %s", title_.c_str(), line.c_str());
  } else {
    const std::string line = Formatted(
        LocalizedCount("renaming: %s files seen, %s matching, %s renamed",
                       "renaming: %s files seen, %s matching, %s renamed", status.files_visited),
        {std::to_string(status.files_visited), std::to_string(status.matches),
         std::to_string(status.renamed)});
    std::fprintf(status_, "\r\033[K%s: %s", title_.c_str(), line.c_str());
  }
  std::fflush(status_);
  status_shown_ = true;
}

void TerminalRunView::ClearStatusLine() {
  if (!status_shown_) return;
  std::fputs("\r\033[K", status_);
  std::fflush(status_);
  status_shown_ = false;
}

bool TerminalRunView::Confirm(const std::string& text) {
  ClearStatusLine();
  // The pass after the answer starts its status line afresh.
  next_check_ = 0;
  last_draw_ns_ = 0;
  if (source_ == AnswerSource::kAssumeYes) return true;
  std::fprintf(out_, "%s\n", text.c_str());
  switch (source_) {
    case AnswerSource::kTerminal:
      std::fputs(Localized("[Enter = OK, Esc or c = Cancel] "), out_);
      std::fflush(out_);
      return ReadKeyAnswer();
    case AnswerSource::kScript:
      std::fflush(out_);
      return ReadLineAnswer();
    case AnswerSource::kNobody:
    case AnswerSource::kAssumeYes:
      break;
  }
  std::fputs(Localized("Cancelled: nobody can answer (standard input is neither a terminal nor a "
                       "pipe or file).\n"),
             out_);
  std::fflush(out_);
  return false;
}

// A signal asking the program to stop ends the wait, as the end of input would.
bool TerminalRunView::ReadByte(char* byte) {
  for (;;) {
    const ssize_t got = read(input_fd_, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR && !StopRequested()) continue;
    return false;
  }
}

bool TerminalRunView::StopRequested() { return stop_signal_ != nullptr && *stop_signal_ != 0; }

// One key decides, without waiting for a line: Enter is OK; Esc, "c" and the end of input
// cancel; other keys are ignored.
bool TerminalRunView::ReadKeyAnswer() {
  termios saved{};
  const bool raw = tcgetattr(input_fd_, &saved) == 0;
  if (raw) {
    termios keys = saved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(input_fd_, TCSANOW, &keys);
  }
  bool ok = false;
  char key = 0;
  while (ReadByte(&key)) {
    if (key == '\r' || key == '\n') {
      ok = true;
      break;
    }
    if (key == kEscape || key == 'c' || key == 'C') break;
  }
  if (raw) tcsetattr(input_fd_, TCSANOW, &saved);
  std::fputs(ok ? Localized("OK\n") : Localized("Cancel\n"), out_);
  std::fflush(out_);
  return ok;
}

// Reads up to the end of one line and no further, so a script's later lines stay unread.
bool TerminalRunView::ReadLineAnswer() {
  std::string line;
  char byte = 0;
  bool got_any = false;
  while (ReadByte(&byte)) {
    got_any = true;
    if (byte == '\n') break;
    line += byte;
  }
  return got_any && IsOkLine(line);
}

void TerminalRunView::ShowMessage(const std::string& text) {
  ClearStatusLine();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void TerminalRunView::ShowRename(const std::string& path, const std::string& new_path,
                                 bool planned) {
  if (!planned && !verbose_) return;
  ClearStatusLine();
  const std::string line = (planned ? "would rename " : "renamed ") + QuotedName(path) + " -> " +
                           QuotedName(new_path) + "\n";
  std::fputs(line.c_str(), out_);
}

// Beside the dry run's "would rename" lines, on standard output: the list of what it would do.
void TerminalRunView::ShowNotTaken(const std::string& path, const std::string& reason) {
  ClearStatusLine();
  const std::string line = "would leave " + QuotedName(path) + ": " + reason + "\n";
  std::fputs(line.c_str(), out_);
}

void TerminalRunView::ShowError(const std::string& text) {
  ClearStatusLine();
  std::fprintf(errors_, "%s: %s\n", title_.c_str(), text.c_str());
  std::fflush(errors_);
}

void TerminalRunView::ShowFailure(const RunFailure& failure) {
  ClearStatusLine();
  // Files kept for a DICOMDIR and files left for not being DICOM were left by right.
  if (failure.kind != RunFailure::Kind::kKeptForFileSet &&
      failure.kind != RunFailure::Kind::kNotDicom) {
    ++failure_reasons_[failure.reason];
  }
  std::string line = title_ + ": ";
  std::string reason = ": " + failure.reason;
  switch (failure.kind) {
    case RunFailure::Kind::kRename:
      line += Formatted(Localized("cannot rename %s to %s"),
                        {QuotedName(failure.path), QuotedName(failure.new_path)});
      break;
    case RunFailure::Kind::kReadFolder:
      line += Formatted(Localized("cannot read folder %s"), {QuotedName(failure.path)});
      break;
    case RunFailure::Kind::kAccess:
      line += Formatted(Localized("cannot access %s"), {QuotedName(failure.path)});
      break;
    case RunFailure::Kind::kVanished:
      line += Formatted(Localized("files counted in %s are gone"), {QuotedName(failure.path)});
      break;
    case RunFailure::Kind::kKeptForFileSet:
      line += Formatted(LocalizedCount("kept %s file that %s lists", "kept %s files that %s lists",
                                       failure.files),
                        {std::to_string(failure.files), QuotedName(failure.path)});
      break;
    case RunFailure::Kind::kUnreadFileSet:
      line += Formatted(Localized("kept the files below %s: its DICOMDIR cannot be read"),
                        {QuotedName(failure.path)});
      reason = " (" + failure.reason + ")";
      break;
    case RunFailure::Kind::kUnreadFile:
      line += Formatted(Localized("cannot read %s"), {QuotedName(failure.path)});
      break;
    case RunFailure::Kind::kNotDicom:
      line += NotDicomText(failure.files);
      reason.clear();
      break;
  }
  line += reason + "\n";
  std::fputs(line.c_str(), errors_);
  std::fflush(errors_);
}

}  // namespace extchanger
