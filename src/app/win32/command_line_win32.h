#pragma once

#include <string_view>

#include "core/conversion_run.h"

namespace extchanger {

// The paths named on a Windows command line (GetCommandLineW in UTF-8), argument 0, the program
// itself, left out. Bytes 0x01 to 0x20 separate arguments; a double quote anywhere switches quoting
// on or off and is dropped, quoted bytes (blanks among them) belong to the argument; there is no
// escape; two double quotes at the start of an argument are skipped; an unterminated quote runs
// to the end of the line. The list ends at the first argument that comes out empty.
PathList CommandLineArguments(std::string_view command_line);

}  // namespace extchanger
