#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace extchanger::testing {

// What a finished program left behind.
struct ProgramResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// How standard input is given to the program.
struct ProgramInput {
  enum class Kind { kPipe, kDevNull } kind = Kind::kPipe;
  std::string text;  // written to the pipe, which is then closed
  // When set, called once the program has written its first line to standard output (it asks
  // its question there), and only then is `text` written: a test can change the tree between
  // the two passes.
  std::function<void()> before_answer = nullptr;
};

// Runs `program` with `arguments`, the environment of this process changed by `environment`
// (an empty value removes a variable), and waits for it.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramInput& input,
                         const std::map<std::string, std::string>& environment);

}  // namespace extchanger::testing
