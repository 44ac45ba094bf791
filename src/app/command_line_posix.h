#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extchanger {

// What the arguments of the Linux program ask for, before anything is done.
struct CommandLine {
  enum class Action {
    kWindow,      // no argument at all: the window
    kConvert,     // one or more paths
    kUndo,        // --undo: take back the most recent run not yet taken back
    kHelp,        // -h, --help
    kVersion,     // -V, --version
    kUsageError,  // see `error`
  };
  // How the confirmation is put (--ask=HOW).
  enum class Ask {
    kAuto,    // judged from standard input: a terminal, a script's pipe or file, or a window
    kWindow,  // a window, whatever standard input is: a launcher may hand over a pipe
  };
  Action action = Action::kWindow;
  // -i/--input and -o/--output exactly as typed; unset when not given. An empty output is a
  // value of its own (it removes the extension); an input of "*" takes every file.
  std::optional<std::string> input{};
  std::optional<std::string> output{};
  bool dry_run = false;              // -n, --dry-run
  bool yes = false;                  // -y, --yes
  bool verbose = false;              // -v, --verbose
  Ask ask = Ask::kAuto;              // --ask=auto|window
  bool append = false;               // --append
  bool only_dicom = false;           // --only=dicom
  std::vector<std::string> paths{};  // in the order given
  std::string error{};  // kUsageError only: what is wrong, e.g. "unrecognized option '--frob'"

  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Parses argv (argument 0, the program, is skipped) by the GNU conventions: short options
// bundle ("-ny", "-niimg"); a value follows its option in the same word ("-iimg",
// "--input=img") or as the next word ("-i img", "--input img"), even one that starts with a
// dash; a long option may be shortened to any unambiguous prefix ("--dry"); options and paths
// mix in any order; "--" ends the options; "-" alone is a path. Arguments are read in order and
// the first of --help, --version or a usage error decides the action. Otherwise: no argument at
// all is the window; --undo with no PATH, --input or --output is the undo; one or more paths are
// a conversion; anything else is a usage error (among them "no PATH given", for arguments that
// are all options, "--" included). Pure: no global state, nothing printed.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help for a program called `program`, ending in a newline.
std::string HelpText(std::string_view program);

// The text of --version: "extchanger X.Y.Z" on its first line, ending in a newline.
std::string VersionText();

// What goes to standard error for a usage error: "PROGRAM: ERROR" and a hint to --help.
std::string UsageErrorText(std::string_view program, std::string_view error);

}  // namespace extchanger
