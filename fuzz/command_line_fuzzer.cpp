// Feeds any bytes to the Windows command-line splitter as the line GetCommandLineA would give,
// and checks its promises: arguments are never empty and never hold a quote or a NUL, and any
// list of such arguments, each written in quotes, splits back into itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/win32/command_line_win32.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const extchanger::PathList arguments = extchanger::CommandLineArguments(line);
  std::size_t bytes = 0;
  std::string quoted = "ExtChanger.exe";
  for (const std::string& argument : arguments) {
    Check(!argument.empty());
    Check(argument.find('"') == std::string::npos);
    Check(argument.find('\0') == std::string::npos);
    bytes += argument.size();
    quoted += " \"" + argument + "\"";
  }
  Check(bytes <= size);
  Check(extchanger::CommandLineArguments(quoted) == arguments);
  return 0;
}
