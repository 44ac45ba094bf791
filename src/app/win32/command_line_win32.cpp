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
// first) and leaves `*pos` after it; `*quote_open` tells whether its quotes were left open, which
// only the end of the line does.
std::string NextArgument(std::string_view line, std::size_t* pos, bool* quote_open) {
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
  *quote_open = quoted;
  return argument;
}

// The line's paths, and whether the line ended inside quotes.
struct SplitLine {
  PathList paths;
  bool ends_inside_quotes = false;
};

SplitLine Split(std::string_view command_line) {
  SplitLine split;
  std::size_t pos = 0;
  bool quote_open = false;
  NextArgument(command_line, &pos, &quote_open);  // the program itself
  // An argument whose quote is left open ran to the end of the line: nothing follows it.
  while (!quote_open) {
    std::string argument = NextArgument(command_line, &pos, &quote_open);
    if (argument.empty()) break;
    split.paths.push_back(std::move(argument));
  }
  split.ends_inside_quotes = quote_open;
  return split;
}

}  // namespace

PathList CommandLineArguments(std::string_view command_line) { return Split(command_line).paths; }

bool CommandLineCutShort(std::string_view command_line, std::size_t characters) {
  // A line of the longest length may also be whole, and one cut after a closing quote cannot
  // be told from it; but an open quote there is where a cut falls inside a path, and taking that
  // start of a path would convert a whole folder, or a whole drive, that nobody named. An open
  // quote on an argument that came out empty is a path cut to nothing: the paths before it are
  // whole, but the rest of the list is lost, and a run of part of it would end as if it were all.
  return characters >= kLongestCommandLine && Split(command_line).ends_inside_quotes;
}

std::string CutCommandLineText(std::string_view title) {
  return "The list of files is too long: the system cut it short at 32,766 characters, so "
         "nothing was converted.\n\nSend fewer files at a time, or start " +
         std::string(title) + " without files and drop them on its window.";
}

}  // namespace extchanger
