#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/file_system.h"

namespace extchanger::testing {

// An in-memory tree that behaves like a live folder listing: entries are reported in the order
// they were added, renames show up in listings still open, and every call that reaches the
// "system" is recorded so tests can check effects and the handling of searches.
class FakeFileSystem : public FileSystem {
 public:
  struct Node;

  // Paths use `separator`; empty components are ignored, so "C:\\a" and "C:\a" name one file.
  explicit FakeFileSystem(char separator = '/');
  ~FakeFileSystem() override;

  // Adds a file or folder, creating missing parent folders.
  void AddFile(const std::string& path, std::uint32_t attributes = kAttributeArchive);
  void AddFolder(const std::string& path, std::uint32_t attributes = kAttributeDirectory);

  // The words the fake system gives for its failures.
  static constexpr char kListingFailed[] = "Input/output error";
  static constexpr char kOpenFailed[] = "Permission denied";
  static constexpr char kNameTaken[] = "File exists";
  static constexpr char kRenameRefused[] = "Device or resource busy";
  static constexpr char kNoSuchPath[] = "No such file or directory";

  // Gives the file at `path`, added before, what a read of it returns.
  void SetContents(const std::string& path, std::string contents);
  // Reads of the file at `path` fail as if it could not be opened.
  void FailRead(const std::string& path);
  // Every path a folder was asked to read a child at, found or not, in order.
  const std::vector<std::string>& reads() const { return reads_; }

  // The listing of `folder` fails once it has reported `entries` entries ("." and ".." count).
  void FailListingAfter(const std::string& folder, int entries);
  // The search of `folder` cannot be opened.
  void FailOpen(const std::string& folder);
  // Renames of `path` fail as if the file were in use.
  void RefuseRename(const std::string& path);
  // Renames of `path` take several calls, over a placeholder, as where the system has no
  // rename that refuses to replace: its steps are told before.
  void RenameInSteps(const std::string& path);
  // The most renames of several calls that were under way at one moment.
  int most_renames_in_steps_at_once() const { return most_renames_in_steps_at_once_; }
  // A named path that does not exist is reported as missing, as Linux can tell; otherwise it
  // is taken for a file, as the Windows calls do.
  void TellMissingPaths() { tell_missing_paths_ = true; }
  // A renamed entry moves to the end of its folder's listing, so a search still open reports
  // it again under its new name, as ext4 does for large folders.
  void ReportRenamedAgain() { report_renamed_again_ = true; }

  // Every folder says that its calls wait, as on a network mount, so that the run renames side
  // by side; each rename then lasts a millisecond, long enough for others to begin meanwhile.
  void MakeCallsWait() { calls_wait_ = true; }
  // The most renames that were under way at one moment, in all folders and in any one.
  int most_renames_at_once() const { return most_renames_at_once_; }
  int most_renames_at_once_in_a_folder() const { return most_renames_at_once_in_a_folder_; }
  // Hears of each rename, with its path, from the thread that makes it, before it is made.
  void OnRename(std::function<void(const std::string& path)> observer) {
    on_rename_ = std::move(observer);
  }

  // Names in `folder` in listing order.
  std::vector<std::string> Names(const std::string& folder) const;
  // The kAttribute* bits of an entry that exists; folders have kAttributeDirectory.
  std::uint32_t AttributesOf(const std::string& path) const;

  int SearchesOpened(const std::string& folder) const;
  int SearchesClosed(const std::string& folder) const;
  int SearchesOpenNow() const { return open_searches_; }

  // Every rename asked for, successful or not, as (path, new path).
  const std::vector<std::pair<std::string, std::string>>& renames() const { return renames_; }
  // Every path given to a directory test, in order.
  const std::vector<std::string>& directory_tests() const { return directory_tests_; }
  // Every directory path whose search was opened, in order.
  const std::vector<std::string>& opened_searches() const { return opened_searches_; }

  PathKind KindOf(const std::string& path, std::string* error) override;
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override;
  bool Exists(const std::string& path) override { return Find(path) != nullptr; }
  FileIdentity IdentityOf(const std::string& path) override;
  bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                std::string* error) override;
  bool Rename(const std::string& path, const std::string& new_path, const FileIdentity* counted,
              RenameSteps* steps, std::string* error) override;

 private:
  class FakeFolder;

  Node* Find(const std::string& path) const;
  Node* Add(const std::string& path, bool folder, std::uint32_t attributes);
  std::unique_ptr<Folder> Open(Node* node, const std::string& dir_path, std::string* error);
  // Whether the child `name` of `parent` is renamed in steps; asked beside other renames.
  bool RenamedInSteps(Node* parent, const std::string& name);
  bool RenameIn(Node* parent, const std::string& name, const std::string& new_name,
                const std::string& path, const std::string& new_path, std::string* error);
  std::vector<std::string> Split(const std::string& path) const;

  char separator_;
  std::unique_ptr<Node> root_;
  bool report_renamed_again_ = false;
  bool tell_missing_paths_ = false;
  bool calls_wait_ = false;
  std::function<void(const std::string& path)> on_rename_;
  // Held by each rename while it changes the tree: renames may be made side by side.
  std::mutex rename_lock_;
  std::atomic<int> renames_under_way_ = 0;
  std::atomic<int> most_renames_at_once_ = 0;
  std::mutex under_way_by_folder_lock_;
  std::map<const Node*, int> renames_under_way_by_folder_;
  int most_renames_at_once_in_a_folder_ = 0;
  std::atomic<int> renames_in_steps_under_way_ = 0;
  std::atomic<int> most_renames_in_steps_at_once_ = 0;
  int open_searches_ = 0;
  std::vector<std::pair<std::string, std::string>> renames_;
  std::vector<std::string> directory_tests_;
  std::vector<std::string> opened_searches_;
  std::vector<std::string> reads_;
};

}  // namespace extchanger::testing
