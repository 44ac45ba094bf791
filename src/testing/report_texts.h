#pragma once

#include <cstdint>
#include <string>

#include "core/run_report.h"
#include "core/run_texts.h"

namespace extchanger::testing {

// The report box of a run in which one of `matched` files, `path`, kept its name for `reason`.
inline std::string OneKeptNameReport(const std::string& path, const std::string& reason,
                                     std::int64_t matched) {
  RunReport report;
  report.Add({RunFailure::Kind::kRename, path, "", reason});
  return ReportBoxText(report, matched);
}

// The first line of the report box of a run in which `kept` of `matched` files kept their names:
// how many were not renamed.
inline std::string KeptNamesLine(int kept, std::int64_t matched) {
  RunReport report;
  for (int i = 0; i < kept; ++i) report.Add({RunFailure::Kind::kRename, "f", "", "r"});
  const std::string text = ReportBoxText(report, matched);
  return text.substr(0, text.find('\n'));
}

}  // namespace extchanger::testing
