/*
 * Gives a test a folder of its own below the system's temp folder and helpers that work on paths
 * relative to it. The folder is made on construction and removed on destruction, unless the
 * running test has failed.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace extchanger::testing {

TempDir::TempDir() {
  std::random_device random;
  // Null outside a running test; the name is then plain "test".
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
  for (char& byte : name) {
    // Names of parameterized tests contain "/", which would otherwise split the name into nested
    // folders.
    if (byte == '/') byte = '_';
  }
  path_ = std::filesystem::temp_directory_path() /
          ("extchanger-" + name + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != nullptr && test->result()->Failed()) {
    std::fprintf(stderr, "kept %s\n", path_.string().c_str());
    return;
  }
  // The error is dropped because an exception leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps "\n" from becoming "\r\n" on Windows.
  std::ofstream(file, std::ios::binary) << content;
}

std::string TempDir::ReadFile(const std::string& relative) const {
  // A missing file reads as empty, just like an empty one.
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void TempDir::MakeFolder(const std::string& relative) const {
  std::filesystem::create_directories(path_ / relative);
}

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  // The link itself is looked at, so one whose target is gone still exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path_ / relative, ignored));
}

}  // namespace extchanger::testing
