/*
 * Tallies each failure in total and by kind, and keeps the first ones whole.
 */
#include "core/run_report.h"

#include <utility>

namespace extchanger {

void RunReport::Add(RunFailure failure) {
  ++total_;
  ++counts_[static_cast<int>(failure.kind)];
  if (kept_.size() < kKeptInFull) kept_.push_back(std::move(failure));
}

}  // namespace extchanger
