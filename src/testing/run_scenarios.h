#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/path_syntax.h"
#include "testing/fake_file_system.h"

namespace extchanger::testing {

// Where a scenario runs: a file system, and the means to lay out a small tree in it and read
// the tree back. One ground is the fake the core's tests use, the others the real Windows and
// the real POSIX calls on a temp folder; the same scenarios on each are what keeps the fake
// honest. A scenario that cannot hold on a platform by what the platform is (Linux keeps no
// system or hidden attribute, and tells a missing path from a file) is skipped there, saying why.
class ScenarioGround {
 public:
  virtual ~ScenarioGround() = default;
  virtual FileSystem& file_system() = 0;
  virtual const PathSyntax& syntax() const = 0;
  // The path the run is given for `relative` ('/'-separated, below the ground).
  virtual std::string PathOf(const std::string& relative) const = 0;
  // Lays out a file or folder, with its missing parents; attributes are kAttribute* bits (a
  // system folder still takes the entries added below it afterwards).
  virtual void Add(const std::string& relative, bool folder, std::uint32_t attributes) = 0;
  // Every entry below the ground, relative, '/'-separated, sorted: folders end in '/', read-only
  // entries in " (read-only)".
  virtual std::vector<std::string> Tree() = 0;
};

// A run on a small tree and all it must show and leave.
struct RunScenario {
  struct Entry {
    std::string path{};
    bool folder = false;
    std::uint32_t attributes = 0;  // 0: a plain file or folder
  };
  std::string name{};  // a test name's part
  std::vector<Entry> tree{};
  std::vector<std::string> named{};  // the paths given, relative
  std::string input = "img";
  std::string output = "dcm";
  bool ok = true;  // the answer to the confirmation
  std::vector<std::string> confirmations{};
  std::vector<std::string> messages{};
  std::size_t failures = 0;          // failures shown one by one
  std::vector<std::string> after{};  // Tree() when the run is over
};

// The runs every ground must end alike: what is counted and renamed below a folder, Cancel, no
// match, a folder named twice, system entries below a folder and named by the caller, hidden
// and read-only files, a path that is not there, a name that is all extension.
std::vector<RunScenario> RunScenarios();

// Lays out the scenario's tree on `ground`, runs it and checks what it showed and left.
void CheckScenario(const RunScenario& scenario, ScenarioGround& ground);

// The ground of the fake file system, '/'-separated, as the core's tests use it.
class FakeScenarioGround : public ScenarioGround {
 public:
  FileSystem& file_system() override { return file_system_; }
  const PathSyntax& syntax() const override { return syntax_; }
  std::string PathOf(const std::string& relative) const override { return relative; }
  void Add(const std::string& relative, bool folder, std::uint32_t attributes) override;
  std::vector<std::string> Tree() override;

 private:
  void TreeBelow(const std::string& folder, std::vector<std::string>* tree) const;

  FakeFileSystem file_system_;
  PathSyntax syntax_ = PosixPathSyntax();
};

// The test name of a scenario's row.
inline std::string ScenarioName(const ::testing::TestParamInfo<RunScenario>& row) {
  return row.param.name;
}

inline void PrintTo(const RunScenario& scenario, std::ostream* out) { *out << scenario.name; }

}  // namespace extchanger::testing
