#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "undo/undo.h"

namespace extchanger::testing {

// Records what an undo reported, one line per file, with the paths relative to `root`, and each
// step of its progress.
class RecordingUndoReport : public UndoReport {
 public:
  explicit RecordingUndoReport(std::string root) : root_(std::move(root)) {}

  void Restored(const std::string& new_path, const std::string& old_path) override {
    restored.push_back(Relative(new_path) + " -> " + Relative(old_path));
  }
  void NotRestored(const std::string& new_path, const std::string& old_path,
                   const std::string& reason) override {
    not_restored.push_back(Relative(new_path) + " -> " + Relative(old_path) + ": " + reason);
  }
  void Progress(std::uint64_t done, std::uint64_t total) override {
    progress.emplace_back(done, total);
  }

  std::vector<std::string> restored;
  std::vector<std::string> not_restored;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

 private:
  std::string Relative(const std::string& path) const {
    return path.starts_with(root_) ? path.substr(root_.size()) : path;
  }
  std::string root_;
};

}  // namespace extchanger::testing
