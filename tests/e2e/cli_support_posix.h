#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "reliability_support_posix.h"

namespace extchanger::testing {

// The command line on real folders. Its undo journals go to the temp folder's "state", never
// among the user's own, and a run may start in a folder of its own, as a shell would start it.
class CommandLineTest : public ReliabilityTest {
 protected:
  std::map<std::string, std::string> StateEnvironment() const {
    return {{"XDG_STATE_HOME", dir_ / "state"}};
  }

  ProgramResult Run(const std::vector<std::string>& arguments, ProgramInput input = {}) const {
    return ReliabilityTest::Run(arguments, std::move(input), StateEnvironment());
  }

  ProgramResult RunWithFaults(const std::string& faults, const std::vector<std::string>& arguments,
                              ProgramInput input = {}) const {
    return ReliabilityTest::RunWithFaults(faults, arguments, std::move(input), StateEnvironment());
  }

  // Runs the program in `folder` (relative to the temp folder), so that arguments may be
  // relative to it.
  ProgramResult RunIn(const std::string& folder, const std::vector<std::string>& arguments,
                      ProgramInput input = {}) const {
    std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", dir_ / folder,
                                      EXTCHANGER_BINARY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return RunProgram("/bin/sh", shell, std::move(input), Environment(StateEnvironment()));
  }

  // Runs the program with its standard error joined to its standard output, so that the order
  // of a message and the question can be told. `variables` ("NAME=value") are set for the
  // program alone, not for the shell that joins the two.
  ProgramResult RunJoined(const std::vector<std::string>& arguments, ProgramInput input,
                          const std::vector<std::string>& variables = {}) const {
    std::vector<std::string> shell = {"-c", "exec env \"$@\" 2>&1", "sh"};
    shell.insert(shell.end(), variables.begin(), variables.end());
    shell.push_back(EXTCHANGER_BINARY);
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return RunProgram("/bin/sh", shell, std::move(input), Environment(StateEnvironment()));
  }

  static ProgramInput Answer(std::string line) {
    return ProgramInput{ProgramInput::Kind::kPipe, std::move(line)};
  }

  // The journal files the runs have left.
  std::vector<std::string> Journals() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "state/extchanger", error))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

// The lines of `text`, sorted: the walk meets the files in the file system's order.
inline std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace extchanger::testing
