#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/run_view.h"

namespace extchanger {

// How the command-line mode can put its confirmation to the user, judged from standard input.
enum class AnswerSource {
  kTerminal,   // a person at a terminal: a prompt answered by one key
  kScript,     // a pipe or a file: one line read from it
  kNobody,     // anything else (a desktop launcher's /dev/null): nobody can answer
  kAssumeYes,  // the user said beforehand: every confirmation is OK, nothing is asked
};

// Decides the source from standard input.
AnswerSource DetectAnswerSource(int input_fd);

// The run's dialogs on a terminal or a script, with a live status line while a pass runs.
class TerminalRunView : public RunView {
 public:
  // Dialogs are written to `out`, failures to `errors`, and the status line to `errors` when it
  // is a terminal.
  TerminalRunView(std::string title, AnswerSource source, int input_fd, std::FILE* out,
                  std::FILE* errors);
  ~TerminalRunView() override { ClearStatusLine(); }

  // Renames are listed on `out` as they are made ("renamed 'OLD' -> 'NEW'").
  void set_verbose(bool verbose) { verbose_ = verbose; }
  // The run stops (and a question waiting for its answer is cancelled) once `*signal` is set:
  // a signal handler's flag.
  void set_stop_signal(const volatile std::sig_atomic_t* signal) { stop_signal_ = signal; }

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override;
  bool Confirm(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  // A dry run's plan always; a rename made only when verbose.
  void ShowRename(const std::string& path, const std::string& new_path, bool planned) override;
  // On standard error, as the program's own word.
  void ShowError(const std::string& text) override;
  // Each failure is said as it happens, as the system's tools word theirs.
  void ShowNotTaken(const std::string& path, const std::string& reason) override;
  void ShowFailure(const RunFailure& failure) override;
  // Every failure has been said already.
  void ShowReport(const RunReport&, std::int64_t) override {}
  bool StopRequested() override;

  // The reasons of the failures said so far, each with how often it was given: for the line
  // that sums a run up, since thousands of failures scroll their first lines away. Files a
  // DICOMDIR lists are kept by right and are not among them.
  const std::map<std::string, std::uint64_t>& failure_reasons() const { return failure_reasons_; }

 private:
  bool ReadByte(char* byte);
  bool ReadKeyAnswer();
  bool ReadLineAnswer();
  void ClearStatusLine();

  std::string title_;
  AnswerSource source_;
  int input_fd_;
  std::FILE* out_;
  std::FILE* errors_;
  std::FILE* status_;
  bool status_shown_ = false;
  bool verbose_ = false;
  const volatile std::sig_atomic_t* stop_signal_ = nullptr;
  bool counting_shown_ = true;
  std::uint64_t next_check_ = 0;
  std::int64_t last_draw_ns_ = 0;
  std::map<std::string, std::uint64_t> failure_reasons_;
};

}  // namespace extchanger
