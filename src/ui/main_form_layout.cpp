#include "ui/main_form_layout.h"

#include <climits>

namespace extchanger {
namespace {

constexpr char kDescription[] =
    "This is a simple file extension changer for Windows. It recursively searches through "
    "subfolders. Use with extreme caution and at your own risk.";

}  // namespace

std::string DescriptionText() { return std::string(kDescription) + " " + EXTCHANGER_HOME_PAGE; }

ControlRange ToControlRange(const ProgressBar& bar) {
  if (bar.max <= INT_MAX) return {static_cast<int>(bar.max), static_cast<int>(bar.position)};
  const long double share =
      static_cast<long double>(bar.position) / static_cast<long double>(bar.max);
  return {INT_MAX, static_cast<int>(share * INT_MAX)};
}

}  // namespace extchanger
