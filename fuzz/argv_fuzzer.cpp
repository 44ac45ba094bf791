// Feeds the Linux program's argument parser any arguments: the input split at its NUL bytes,
// after the program's own name. Checks what main relies on: an error comes with its text and
// nothing else does; a conversion has paths, each an argument as given; the undo and the window
// have none, and the window comes of no argument or of --ask=window alone; and a conversion,
// written back as options then "--" then its paths, parses to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line_posix.h"
#include "fuzz_check.h"

namespace {

using extchanger::CommandLine;

CommandLine Parse(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return extchanger::ParseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"extchanger"};
  if (size > 0) {
    arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        arguments.emplace_back();
      } else {
        arguments.back().push_back(static_cast<char>(data[i]));
      }
    }
  }
  const CommandLine line = Parse(arguments);
  CHECK(Parse(arguments) == line);
  CHECK((line.action == CommandLine::Action::kUsageError) == !line.error.empty());
  // No argument is the window, and so is --ask=window alone.
  if (arguments.size() == 1) CHECK(line.action == CommandLine::Action::kWindow);
  switch (line.action) {
    case CommandLine::Action::kWindow: {
      const CommandLine window{.action = line.action, .ask = line.ask};
      CHECK(line == window);
      CHECK(arguments.size() == 1 || line.ask == CommandLine::Ask::kWindow);
      return 0;
    }
    case CommandLine::Action::kHelp:
    case CommandLine::Action::kVersion:
    case CommandLine::Action::kUsageError: {
      const CommandLine only_action{.action = line.action, .error = line.error};
      CHECK(line == only_action);
      return 0;
    }
    case CommandLine::Action::kUndo:
      CHECK(line.paths.empty() && !line.input && !line.output && !line.append && !line.only_dicom);
      return 0;
    case CommandLine::Action::kConvert:
      break;
  }
  CHECK(!line.paths.empty());
  for (const std::string& path : line.paths) {
    bool given = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) given = given || arguments[i] == path;
    CHECK(given);
  }
  std::vector<std::string> again = {"extchanger"};
  if (line.input) again.push_back("--input=" + *line.input);
  if (line.output) again.insert(again.end(), {"-o", *line.output});
  if (line.dry_run) again.push_back("-n");
  if (line.yes) again.push_back("--yes");
  if (line.verbose) again.push_back("-v");
  if (line.ask == CommandLine::Ask::kWindow) again.push_back("--ask=window");
  if (line.append) again.push_back("--append");
  if (line.only_dicom) again.insert(again.end(), {"--only", "dicom"});
  again.push_back("--");
  again.insert(again.end(), line.paths.begin(), line.paths.end());
  CHECK(Parse(again) == line);
  return 0;
}
