#include "app/command_line_posix.h"

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/text_catalog.h"

#ifndef EXTCHANGER_VERSION
#error "EXTCHANGER_VERSION must be defined by the build (the project's version)"
#endif

namespace extchanger {
namespace {

// A hand-written parser rather than getopt_long: getopt keeps its state in globals (optind,
// optarg, and hidden ones that only "optind = 0" resets), prints its own messages to standard
// error, and permutes argv in place, so it could neither be called twice in one test program
// nor take a const argv nor hand the message back to the caller.

enum class Option {
  kInput,
  kOutput,
  kDryRun,
  kYes,
  kVerbose,
  kAsk,
  kAppend,
  kOnly,
  kUndo,
  kHelp,
  kVersion
};

// "invalid argument 'x' for '--only'" and the arguments it takes, one a line, as GNU programs
// list them.
std::string InvalidArgumentText(std::string_view value, std::string_view option,
                                std::initializer_list<std::string_view> valid) {
  std::string text = Formatted(Localized("invalid argument '%s' for '%s'"), {value, option}) +
                     "\n" + Localized("Valid arguments are:");
  for (const std::string_view argument : valid) text += "\n  - '" + std::string(argument) + "'";
  return text;
}

struct OptionSpec {
  Option option;
  char short_name;  // '\0': long form only
  std::string_view long_name;
  bool takes_value;
};

constexpr std::array<OptionSpec, 11> kOptions = {{
    {Option::kInput, 'i', "input", true},
    {Option::kOutput, 'o', "output", true},
    {Option::kDryRun, 'n', "dry-run", false},
    {Option::kYes, 'y', "yes", false},
    {Option::kVerbose, 'v', "verbose", false},
    {Option::kAsk, '\0', "ask", true},
    {Option::kAppend, '\0', "append", false},
    {Option::kOnly, '\0', "only", true},
    {Option::kUndo, '\0', "undo", false},
    {Option::kHelp, 'h', "help", false},
    {Option::kVersion, 'V', "version", false},
}};

const OptionSpec* FindShort(char name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.short_name == name) return &spec;
  }
  return nullptr;
}

// The option that a long name, or an unambiguous prefix of one, names; null with `error` set
// when there is none.
const OptionSpec* FindLong(std::string_view name, std::string_view argument, std::string* error) {
  std::vector<const OptionSpec*> matches;
  for (const OptionSpec& spec : kOptions) {
    if (spec.long_name == name) return &spec;
    if (!name.empty() && spec.long_name.starts_with(name)) matches.push_back(&spec);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    *error = Formatted(Localized("unrecognized option '%s'"), {argument});
  } else {
    // TRANSLATORS: the options it may stand for follow, each as '--name'.
    *error = Formatted(Localized("option '%s' is ambiguous; possibilities:"),
                       {"--" + std::string(name)});
    for (const OptionSpec* match : matches) *error += " '--" + std::string(match->long_name) + "'";
  }
  return nullptr;
}

// Reads the arguments left to right; each step either goes on or settles the action.
class Parser {
 public:
  Parser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  CommandLine Parse() {
    bool options_ended = false;
    while (next_ < argc_) {
      const std::string_view argument = argv_[next_++];
      if (options_ended || argument.size() < 2 || argument[0] != '-') {
        result_.paths.emplace_back(argument);
        only_ask_ = false;
      } else if (argument == "--") {
        options_ended = true;
        only_ask_ = false;
      } else if (argument[1] == '-') {
        if (!ParseLong(argument)) return result_;
      } else {
        if (!ParseShortBundle(argument)) return result_;
      }
    }
    return Settle();
  }

 private:
  // "--name", "--name=value" or a prefix of a name; false when parsing is over.
  bool ParseLong(std::string_view argument) {
    const std::string_view body = argument.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);

    std::string error;
    const OptionSpec* found = FindLong(name, argument, &error);
    if (found == nullptr) return Fail(std::move(error));

    const std::string full_name = "--" + std::string(found->long_name);
    if (!found->takes_value) {
      if (equals != std::string_view::npos) {
        return Fail(Formatted(Localized("option '%s' doesn't allow an argument"), {full_name}));
      }
      return Apply(found->option, {});
    }
    if (equals != std::string_view::npos) return Apply(found->option, body.substr(equals + 1));
    if (next_ >= argc_) {
      return Fail(Formatted(Localized("option '%s' requires an argument"), {full_name}));
    }
    return Apply(found->option, argv_[next_++]);
  }

  // "-abc": a, b and c each a short option; the first that takes a value takes the rest of
  // the word, or the next argument when the word ends there.
  bool ParseShortBundle(std::string_view argument) {
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const char name = argument[at];
      const OptionSpec* spec = FindShort(name);
      if (spec == nullptr) {
        return Fail(Formatted(Localized("invalid option -- '%s'"), {std::string(1, name)}));
      }
      if (!spec->takes_value) {
        if (!Apply(spec->option, {})) return false;
        continue;
      }
      if (at + 1 < argument.size()) return Apply(spec->option, argument.substr(at + 1));
      if (next_ >= argc_) {
        return Fail(
            Formatted(Localized("option requires an argument -- '%s'"), {std::string(1, name)}));
      }
      return Apply(spec->option, argv_[next_++]);
    }
    return true;
  }

  // Records one option; false when it settles the action (help, version).
  bool Apply(Option option, std::string_view value) {
    if (option != Option::kAsk) only_ask_ = false;
    switch (option) {
      case Option::kInput:
        result_.input = std::string(value);
        return true;
      case Option::kOutput:
        result_.output = std::string(value);
        return true;
      case Option::kDryRun:
        result_.dry_run = true;
        return true;
      case Option::kYes:
        result_.yes = true;
        return true;
      case Option::kVerbose:
        result_.verbose = true;
        return true;
      case Option::kAsk:
        if (value == "auto") {
          result_.ask = CommandLine::Ask::kAuto;
        } else if (value == "window") {
          result_.ask = CommandLine::Ask::kWindow;
        } else {
          return Fail(InvalidArgumentText(value, "--ask", {"auto", "window"}));
        }
        return true;
      case Option::kAppend:
        result_.append = true;
        return true;
      case Option::kOnly:
        if (value != "dicom") {
          return Fail(InvalidArgumentText(value, "--only", {"dicom"}));
        }
        result_.only_dicom = true;
        return true;
      case Option::kUndo:
        undo_ = true;
        return true;
      case Option::kHelp:
        result_ = CommandLine{.action = CommandLine::Action::kHelp};
        return false;
      case Option::kVersion:
        result_ = CommandLine{.action = CommandLine::Action::kVersion};
        return false;
    }
    return true;
  }

  bool Fail(std::string error) {
    result_ = CommandLine{.action = CommandLine::Action::kUsageError, .error = std::move(error)};
    return false;
  }

  // The action once every argument has been read without help, version or an error.
  CommandLine Settle() {
    // Any argument at all means the command line, so that a script's "extchanger -- $files"
    // with no files never opens a window. A menu entry "extchanger --ask=window %F" started
    // without files asks for the window all the same.
    if (argc_ <= 1 || (only_ask_ && result_.ask == CommandLine::Ask::kWindow)) return result_;
    if (undo_) {
      // The undo takes back a recorded run as it was: nothing of its own to name.
      if (!result_.paths.empty()) {
        Fail(Localized("--undo takes no PATH"));
      } else if (result_.input || result_.output) {
        Fail(Localized("--undo takes no --input or --output"));
      } else if (result_.append || result_.only_dicom) {
        Fail(Localized("--undo takes no --append or --only"));
      } else {
        result_.action = CommandLine::Action::kUndo;
      }
      return result_;
    }
    if (result_.paths.empty()) {
      Fail(Localized("no PATH given"));
      return result_;
    }
    result_.action = CommandLine::Action::kConvert;
    return result_;
  }

  const int argc_;
  const char* const* const argv_;
  int next_ = 1;  // argument 0 is the program
  bool undo_ = false;
  // Whether every argument so far was an --ask option.
  bool only_ask_ = true;
  CommandLine result_;
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  return Parser(argc, argv).Parse();
}

std::string HelpText(std::string_view program) {
  return "Usage: " + std::string(program) +
         " [OPTION]... [PATH]...\n"
         "Change the extension of the files named, and of the files in the folders named\n"
         "at every depth. Without any argument (or with --ask=window alone), open the\n"
         "window.\n"
         "\n"
         "  -i, --input=EXT    the extension to look for (default: the stored one;\n"
         "                       \"img\" at first); empty: the files without an\n"
         "                       extension; \"*\": every file\n"
         "  -o, --output=EXT   the extension to give; empty removes it (default: the\n"
         "                       stored one; \"dcm\" at first)\n"
         "      --append       add the output extension to the whole name instead of\n"
         "                       replacing the extension (for names such as a UID's,\n"
         "                       1.2.840.1234.5, or IM0001.IMA); a name that ends\n"
         "                       with it already is left alone\n"
         "      --only=KIND    take only the files whose content is of KIND: \"dicom\"\n"
         "                       (the others are counted and left as they are)\n"
         "  -n, --dry-run      list what would be renamed and what could not be;\n"
         "                       rename nothing, ask nothing\n"
         "  -y, --yes          rename without asking\n"
         "  -v, --verbose      print each rename\n"
         "      --ask=HOW      where to ask before renaming: \"window\" always in a\n"
         "                       window (for desktop launchers); \"auto\" (the default)\n"
         "                       as standard input allows, see below\n"
         "      --undo         rename back the files of the last conversion (again:\n"
         "                       the one before it)\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "\n"
         "--input and --output hold for this run only. \"--\" ends the options.\n"
         "\n"
         "A scanner's or PACS's export: add .dcm to the files without an extension,\n"
         "keeping those a DICOMDIR lists:  -i '' -o dcm DIR\n"
         "Add .dcm to every DICOM file's whole name, whatever it ends with, and leave\n"
         "other files (an Analyze .hdr/.img pair) alone:\n"
         "  --only=dicom --append -i '*' -o dcm DIR\n"
         "\n"
         "Before renaming it asks: at a terminal, Enter confirms; from a pipe or a file,\n"
         "an empty line or \"ok\" confirms; from neither, a window asks.\n"
         "\n"
         "Exit status: 0 done, cancelled or nothing matched; 1 something not done (a file\n"
         "not renamed, a folder not read, a path missing); 2 a usage error or a refused\n"
         "extension.\n";
}

std::string VersionText() { return "extchanger " EXTCHANGER_VERSION "\n"; }

std::string UsageErrorText(std::string_view program, std::string_view error) {
  return std::string(program) + ": " + std::string(error) + "\n" +
         Formatted(Localized("Try '%s --help' for more information."), {program}) + "\n";
}

}  // namespace extchanger
