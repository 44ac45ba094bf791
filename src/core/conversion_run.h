#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/file_system.h"
#include "core/path_syntax.h"
#include "core/run_view.h"

namespace extchanger {

// The paths of one run, in the order given, duplicates kept.
using PathList = std::vector<std::string>;

// The two extension texts exactly as the user typed them.
struct ExtensionFields {
  std::string input = "img";
  std::string output = "dcm";
};

// What the current run and pass stand on.
struct RunState {
  std::string InputExt;
  std::string OutputExt;
  bool CountOnly = true;
  std::int64_t MatchCount = 0;
};

// Turns a list of paths into renamed files: a counting pass, the confirmation, an apply pass.
class ConversionRun {
 public:
  ConversionRun(FileSystem& file_system, RunView& view, const PathSyntax& syntax);

  // Runs to its end: counts, asks, and on OK renames every file whose extension matches.
  void ProcessStringList(const PathList& paths, const ExtensionFields& fields);

  const RunState& state() const { return state_; }
  const ProgressBar& progress() const { return bar_; }

 private:
  struct Level;

  void RunPass(const PathList& paths, bool count_only);
  void WalkPath(const std::string& path);
  void WalkFolder(std::unique_ptr<Folder> root);
  // `folder` is the open search holding the file, or null for a path the caller named.
  void VisitFile(Folder* folder, std::size_t name_offset);
  // Counts the match at `path_` and, in the apply pass, gives it its new name.
  void Convert(Folder* folder, std::size_t name_offset);
  void TickProgress();
  void SetProgress(std::int64_t max, std::int64_t position);
  bool AlreadyRenamed(const std::string& path) const;

  FileSystem& file_system_;
  RunView& view_;
  const PathSyntax& syntax_;
  RunState state_;
  ProgressBar bar_;
  PassStatus status_;

  // The path being visited and the name a match takes; reused so that a file costs no allocation.
  std::string path_;
  std::string new_path_;

  // Names this apply pass gave, kept only when a new name could match again; a listing may
  // report a renamed file a second time.
  bool remember_new_names_ = false;
  std::unordered_set<std::string> new_names_;
};

}  // namespace extchanger
