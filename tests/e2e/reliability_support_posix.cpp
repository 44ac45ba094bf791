/*
 * Records folder trees as comparable values and starts the program under test in a controlled
 * environment. A test takes a Snapshot before a run, passes it through WithRenames to get the
 * expected tree, and compares that with a second Snapshot. Run and RunWithFaults both build on
 * Environment, so a run with faults differs only by two more variables.
 */
#include "reliability_support_posix.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace extchanger::testing {

TreeBytes Snapshot(const std::string& root) {
  namespace fs = std::filesystem;
  TreeBytes tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::path(entry.path()).lexically_relative(root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as "<folder>".
    if (entry.is_symlink()) {
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[relative] = "<folder>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      tree[relative] = content.str();
    }
  }
  return tree;
}

TreeBytes WithRenames(TreeBytes tree, const std::map<std::string, std::string>& renames) {
  for (const auto& [from, to] : renames) {
    const auto found = tree.find(from);
    if (found == tree.end()) {
      ADD_FAILURE() << "no " << from << " to rename";
      continue;
    }
    // The bytes are moved out before erase, which destroys the node that found points to. With
    // {"a.img", "a.dcm"} the key a.img goes and a.dcm takes its bytes, replacing an entry already
    // there.
    std::string bytes = std::move(found->second);
    tree.erase(found);
    tree[to] = std::move(bytes);
  }
  return tree;
}

std::string FindTool(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    const std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::map<std::string, std::string> ReliabilityTest::Environment(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> environment{{"XDG_CONFIG_HOME", dir_ / "config"},
                                                 {"XDG_STATE_HOME", state_dir_.path().string()},
                                                 {"DISPLAY", ""},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"QT_QPA_PLATFORM", ""}};
  // Assignment lets extra replace a default such as DISPLAY; insert would keep the default.
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

ProgramResult ReliabilityTest::Run(
    const std::vector<std::string>& arguments, ProgramInput input,
    const std::map<std::string, std::string>& extra_environment) const {
  return RunProgram(EXTCHANGER_BINARY, arguments, input, Environment(extra_environment));
}

ProgramResult ReliabilityTest::RunWithFaults(
    const std::string& faults, const std::vector<std::string>& arguments, ProgramInput input,
    const std::map<std::string, std::string>& extra_environment) const {
  std::map<std::string, std::string> environment = Environment(extra_environment);
  // Set after the extras are merged, so these two values win over a caller's.
  environment["LD_PRELOAD"] = EXTCHANGER_PRELOAD;
  environment["EXTCHANGER_FAULTS"] = faults;
  return RunProgram(EXTCHANGER_BINARY, arguments, input, environment);
}

}  // namespace extchanger::testing
