#include "app/win32/command_line_win32.h"

#include <string>

namespace extchanger {
namespace {

// NUL ends the line as it ends the system's string; bytes above 0x7F are ordinary bytes.
bool IsSeparator(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code >= 0x01 && code <= 0x20;
}

// Takes the argument that starts at `*pos` (separators and leading pairs of quotes skipped
// first) and leaves `*pos` after it.
std::string NextArgument(std::string_view line, std::size_t* pos) {
  std::size_t i = *pos;
  while (true) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i + 1 < line.size() && line[i] == '"' && line[i + 1] == '"') {
      i += 2;
    } else {
      break;
    }
  }
  std::string argument;
  bool quoted = false;
  for (; i < line.size() && line[i] != '\0'; ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (quoted || !IsSeparator(line[i])) {
      argument += line[i];
    } else {
      break;
    }
  }
  *pos = i;
  return argument;
}

}  // namespace

PathList CommandLineArguments(std::string_view command_line) {
  std::size_t pos = 0;
  NextArgument(command_line, &pos);  // the program itself
  PathList arguments;
  while (true) {
    std::string argument = NextArgument(command_line, &pos);
    if (argument.empty()) break;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace extchanger
