#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner_posix.h"
#include "testing/temp_dir.h"

namespace extchanger::testing {

// Every entry below a folder by its path relative to it: a file's bytes, "<folder>" for a
// folder, "-> target" for a symbolic link (never followed).
using TreeBytes = std::map<std::string, std::string>;

// What is on the disk below `root` now.
TreeBytes Snapshot(const std::string& root);

// `tree` with each file of `renames` (relative path to relative path) moved, bytes kept.
TreeBytes WithRenames(TreeBytes tree, const std::map<std::string, std::string>& renames);

// The path of a program the tests start, or empty when this machine lacks it.
std::string FindTool(const std::string& name);

// A temp folder and the program run on it with a private settings folder and no display.
class ReliabilityTest : public ::testing::Test {
 protected:
  // The environment of every run, with `extra` added.
  std::map<std::string, std::string> Environment(
      const std::map<std::string, std::string>& extra = {}) const;

  // Runs the program with `arguments`, answering the confirmation with `input`.
  ProgramResult Run(const std::vector<std::string>& arguments, ProgramInput input,
                    const std::map<std::string, std::string>& extra_environment = {}) const;

  // Runs the program under the fault injector with `faults` (its EXTCHANGER_FAULTS rules).
  ProgramResult RunWithFaults(
      const std::string& faults, const std::vector<std::string>& arguments, ProgramInput input,
      const std::map<std::string, std::string>& extra_environment = {}) const;

  TempDir dir_;
  // The undo journals of the runs, apart from the trees the tests compare.
  TempDir state_dir_;
};

}  // namespace extchanger::testing
