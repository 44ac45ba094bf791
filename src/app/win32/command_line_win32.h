#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/conversion_run.h"

namespace extchanger {

// The paths named on a Windows command line (GetCommandLineW in UTF-8), argument 0, the program
// itself, left out. Bytes 0x01 to 0x20 separate arguments; a double quote anywhere switches quoting
// on or off and is dropped, quoted bytes (blanks among them) belong to the argument; there is no
// escape; two double quotes at the start of an argument are skipped; an unterminated quote runs
// to the end of the line. The list ends at the first argument that comes out empty.
PathList CommandLineArguments(std::string_view command_line);

// The most characters (UTF-16 units, the closing NUL left out) the system gives a process as its
// command line: Windows refuses to start a process with a longer one, Wine cuts it to this length.
inline constexpr std::size_t kLongestCommandLine = 32766;

// Whether the system cut `command_line` (in UTF-8, `characters` long as the system counts) short
// inside a path: the line is of the longest length and ends inside quotes. The last path is then
// only the start of one ("C:\" of "C:\scans\a.img"), and whatever followed it is lost. A shorter
// line that ends inside quotes is whole, its last path run to the end as CommandLineArguments
// says.
bool CommandLineCutShort(std::string_view command_line, std::size_t characters);

// The error box's text for a command line cut short: nothing was converted, and how to give the
// files another way; `title` is the program's.
std::string CutCommandLineText(std::string_view title);

}  // namespace extchanger
