/*
 * Stands in for the view of a run, so that a test can steer the run's confirmations and afterwards
 * check what was shown. Calls append to public vectors in the order they arrive, while scripted
 * answers wait in a private queue. An answer has to be queued before the Confirm that is to take
 * it.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/run_view.h"

namespace extchanger::testing {

// Answers the confirmation from a script (OK when the script has run out) and records what the
// run showed.
class FakeRunView : public RunView {
 public:
  void AnswerNext(bool ok) { answers_.push_back(ok); }

  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override {
    positions.push_back(bar.position);
    // Goes in step with positions: the same index in both vectors belongs to one ShowProgress
    // call.
    maxima.push_back(bar.max);
    // Only the latest status is kept, unlike the positions and maxima, which keep their whole
    // history.
    last_status = status;
  }
  bool Confirm(const std::string& text) override {
    // The text is recorded before an answer is sought, so confirmations answered by default are
    // listed too.
    confirmations.push_back(text);
    if (answers_.empty()) return true;
    const bool ok = answers_.front();
    answers_.pop_front();
    return ok;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowRename(const std::string& path, const std::string& new_path, bool planned) override {
    (planned ? planned_renames : renames).emplace_back(path, new_path);
  }
  void ShowNotTaken(const std::string& path, const std::string& reason) override {
    not_taken.emplace_back(path, reason);
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowFailure(const RunFailure& failure) override { failures.push_back(failure); }
  void ShowReport(const RunReport& report, std::int64_t matched) override {
    reports.push_back(report);
    // Pushed together with the report, so report_matches[i] belongs to reports[i].
    report_matches.push_back(matched);
  }

  std::vector<std::int64_t> positions;
  std::vector<std::int64_t> maxima;
  PassStatus last_status;
  std::vector<std::string> confirmations;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::pair<std::string, std::string>> planned_renames;
  std::vector<std::pair<std::string, std::string>> not_taken;
  std::vector<std::string> errors;
  std::vector<RunFailure> failures;
  std::vector<RunReport> reports;
  std::vector<std::int64_t> report_matches;

 private:
  std::deque<bool> answers_;
};

}  // namespace extchanger::testing
