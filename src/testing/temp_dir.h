#pragma once

#include <filesystem>
#include <string>

namespace extchanger::testing {

// A fresh folder for one test, removed afterwards unless the test failed, so that a failure
// leaves the tree behind to look at.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `relative` inside the folder, as a string.
  std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

  // Creates a file holding `content`, with its missing parent folders.
  void WriteFile(const std::string& relative, const std::string& content = "") const;
  std::string ReadFile(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace extchanger::testing
