/*
 * Keeps a tree of nodes in memory and answers the file system calls from it, recording what was
 * asked. Paths are split and walked from the root, while an open search holds its node directly
 * and sees later changes to it. Both ways of renaming end in RenameIn, which counts overlapping
 * calls and then changes the tree under `rename_lock_`. Failures are switched on per node
 * beforehand and come out as fixed error texts.
 */
#include "testing/fake_file_system.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace extchanger::testing {

namespace {

// Raises `most` to `count` if it is below.
void KeepMost(std::atomic<int>& most, int count) {
  int seen = most;
  while (count > seen && !most.compare_exchange_weak(seen, count)) {
  }
}

}  // namespace

// Nodes are owned by their parent and are not removed while the file system lives. Each stays at
// its own heap address even when its slot moves, so open searches can hold plain pointers and the
// address can serve as the file's identity.
struct FakeFileSystem::Node {
  std::string name;
  bool folder = false;
  std::uint32_t attributes = 0;
  // Null slots are entries renamed away to the end of the listing.
  std::vector<std::unique_ptr<Node>> children;
  // Negative means that the listing does not fail; 0 makes it fail before even "." is reported.
  int fail_listing_after = -1;
  bool fail_open = false;
  bool refuse_rename = false;
  bool rename_in_steps = false;
  bool fail_read = false;
  std::string contents;
  int searches_opened = 0;
  int searches_closed = 0;

  Node* Child(const std::string& child_name) const {
    for (const auto& child : children) {
      if (child && child->name == child_name) return child.get();
    }
    return nullptr;
  }
};

// A live search: it walks the folder's children by position, "." and ".." first.
class FakeFileSystem::FakeFolder : public Folder {
 public:
  // The object keeps a reference to the file system and a pointer into its tree, so it must be
  // destroyed before the file system is.
  FakeFolder(FakeFileSystem& fs, Node* node) : fs_(fs), node_(node) {
    ++node_->searches_opened;
    ++fs_.open_searches_;
  }
  ~FakeFolder() override {
    ++node_->searches_closed;
    --fs_.open_searches_;
  }

  // Returns false both at the end and on failure; ListingError tells the two apart. With
  // `fail_listing_after` at 3, the caller gets ".", ".." and one child, then the failure, which
  // sticks.
  bool Next(DirEntry* entry) override {
    if (failed_) return false;
    if (node_->fail_listing_after >= 0 && reported_ >= node_->fail_listing_after) {
      failed_ = true;
      return false;
    }
    if (reported_ < 2) {
      *entry = DirEntry{reported_ == 0 ? "." : "..", kAttributeDirectory, EntryKind::kFolder};
      ++reported_;
      return true;
    }
    while (index_ < node_->children.size() && !node_->children[index_]) ++index_;
    // The end is not remembered: a child appended later is reported by a further call.
    if (index_ == node_->children.size()) return false;
    const Node& child = *node_->children[index_++];
    *entry = DirEntry{child.name, child.attributes, EntryKind::kUnknown};
    ++reported_;
    return true;
  }

  std::string ListingError() const override { return failed_ ? kListingFailed : ""; }

  // Looks the name up afresh, so an entry renamed since it was listed counts as no folder. The
  // path serves for the record alone.
  bool IsFolder(const DirEntry& entry, const std::string& path) override {
    fs_.directory_tests_.push_back(path);
    const Node* child = node_->Child(std::string(entry.name));
    return child != nullptr && child->folder;
  }

  std::unique_ptr<Folder> OpenSubfolder(const DirEntry& entry, const std::string& dir_path,
                                        std::string* error) override {
    return fs_.Open(node_->Child(std::string(entry.name)), dir_path, error);
  }

  bool ChildExists(std::string_view name, const std::string& /*path*/) override {
    return node_->Child(std::string(name)) != nullptr;
  }

  // A missing child returns false without touching `error`, while an unreadable one or a folder
  // sets it. Up to one byte more than `limit` is returned, so a caller can tell that there was
  // more: limit 4 on "abcdef" gives "abcde".
  bool ReadChild(std::string_view name, const std::string& path, std::size_t limit,
                 std::string* bytes, std::string* error) override {
    fs_.reads_.push_back(path);
    bytes->clear();
    const Node* child = node_->Child(std::string(name));
    if (child == nullptr) return false;
    if (child->fail_read || child->folder) {
      *error = kOpenFailed;
      return false;
    }
    *bytes = child->contents.substr(0, limit + 1);
    return true;
  }

  // Looked up while other files are renamed side by side, as on a share.
  FileIdentity IdentityOf(std::string_view name, const std::string& /*path*/,
                          std::uint64_t /*listed_id*/) override {
    // A rename on another thread may be changing the names and the list of children that the
    // lookup reads.
    const std::lock_guard<std::mutex> held(fs_.rename_lock_);
    return FileIdentity{reinterpret_cast<std::uintptr_t>(node_->Child(std::string(name)))};
  }

  FileIdentity Identity() override { return FileIdentity{reinterpret_cast<std::uintptr_t>(node_)}; }

  bool ReadyForConcurrentRenames() override { return fs_.calls_wait_; }

  bool RenameChild(std::string_view name, std::string_view new_name, const std::string& path,
                   const std::string& new_path, std::uint64_t /*listed_id*/, RenameSteps* steps,
                   std::string* error) override {
    // Without a steps object, or for a child not marked for it, this is a plain rename.
    if (steps == nullptr || !fs_.RenamedInSteps(node_, std::string(name)))
      return fs_.RenameIn(node_, std::string(name), std::string(new_name), path, new_path, error);
    // Told before anything changes: on a refusal the tree stays as it was and the rename is not
    // recorded.
    if (!steps->WillTakeSteps(RenameMethod::kOverPlaceholder, error)) return false;
    KeepMost(fs_.most_renames_in_steps_at_once_, ++fs_.renames_in_steps_under_way_);
    const bool renamed =
        fs_.RenameIn(node_, std::string(name), std::string(new_name), path, new_path, error);
    --fs_.renames_in_steps_under_way_;
    return renamed;
  }

 private:
  FakeFileSystem& fs_;
  Node* node_;
  // The position among the children, null slots included; `reported_` counts entries handed out,
  // "." and ".." included.
  std::size_t index_ = 0;
  int reported_ = 0;
  bool failed_ = false;
};

FakeFileSystem::FakeFileSystem(char separator)
    : separator_(separator), root_(std::make_unique<Node>()) {
  root_->folder = true;
}

// Defined here because Node is incomplete in the header, and destroying `root_` needs the whole
// type.
FakeFileSystem::~FakeFileSystem() = default;

// With '/' as separator, "/a//b/" gives "a" and "b", and "/" gives no parts, which Find takes as
// the root.
std::vector<std::string> FakeFileSystem::Split(const std::string& path) const {
  std::vector<std::string> parts;
  std::string part;
  for (char byte : path) {
    if (byte == separator_) {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has unspecified contents, so it is emptied before the next part.
      part.clear();
    } else {
      part += byte;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

FakeFileSystem::Node* FakeFileSystem::Find(const std::string& path) const {
  Node* node = root_.get();
  for (const std::string& part : Split(path)) {
    if (!node->folder) return nullptr;
    node = node->Child(part);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Missing components are created as folders. The kind and attributes are then set on the last one,
// whether it is new or was there already; its children stay.
FakeFileSystem::Node* FakeFileSystem::Add(const std::string& path, bool folder,
                                          std::uint32_t attributes) {
  Node* node = root_.get();
  const std::vector<std::string> parts = Split(path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Node* child = node->Child(parts[i]);
    if (child == nullptr) {
      auto created = std::make_unique<Node>();
      created->name = parts[i];
      created->folder = true;
      created->attributes = kAttributeDirectory;
      child = created.get();
      node->children.push_back(std::move(created));
    }
    node = child;
  }
  node->folder = folder;
  node->attributes = attributes;
  return node;
}

void FakeFileSystem::AddFile(const std::string& path, std::uint32_t attributes) {
  Add(path, false, attributes);
}

void FakeFileSystem::AddFolder(const std::string& path, std::uint32_t attributes) {
  Add(path, true, attributes | kAttributeDirectory);
}

// Like the other setters and the getters for one path, this uses the result of Find unchecked, so
// the path must have been added before.
void FakeFileSystem::FailListingAfter(const std::string& folder, int entries) {
  Find(folder)->fail_listing_after = entries;
}

void FakeFileSystem::FailOpen(const std::string& folder) { Find(folder)->fail_open = true; }

void FakeFileSystem::RefuseRename(const std::string& path) { Find(path)->refuse_rename = true; }

void FakeFileSystem::RenameInSteps(const std::string& path) { Find(path)->rename_in_steps = true; }

bool FakeFileSystem::RenamedInSteps(Node* parent, const std::string& name) {
  // Released on return, before RenameIn takes the same mutex, which a thread may not lock twice.
  const std::lock_guard<std::mutex> held(rename_lock_);
  const Node* child = parent->Child(name);
  return child != nullptr && child->rename_in_steps;
}

void FakeFileSystem::SetContents(const std::string& path, std::string contents) {
  Find(path)->contents = std::move(contents);
}

void FakeFileSystem::FailRead(const std::string& path) { Find(path)->fail_read = true; }

std::vector<std::string> FakeFileSystem::Names(const std::string& folder) const {
  std::vector<std::string> names;
  for (const auto& child : Find(folder)->children) {
    if (child) names.push_back(child->name);
  }
  return names;
}

std::uint32_t FakeFileSystem::AttributesOf(const std::string& path) const {
  return Find(path)->attributes;
}

int FakeFileSystem::SearchesOpened(const std::string& folder) const {
  return Find(folder)->searches_opened;
}

int FakeFileSystem::SearchesClosed(const std::string& folder) const {
  return Find(folder)->searches_closed;
}

// Without TellMissingPaths a missing path is reported as no folder, with no error.
PathKind FakeFileSystem::KindOf(const std::string& path, std::string* error) {
  directory_tests_.push_back(path);
  const Node* node = Find(path);
  if (node == nullptr && tell_missing_paths_) {
    *error = kNoSuchPath;
    return PathKind::kMissing;
  }
  return node != nullptr && node->folder ? PathKind::kFolder : PathKind::kNotFolder;
}

std::unique_ptr<Folder> FakeFileSystem::OpenFolder(const std::string& dir_path,
                                                   std::string* error) {
  return Open(Find(dir_path), dir_path, error);
}

std::unique_ptr<Folder> FakeFileSystem::Open(Node* node, const std::string& dir_path,
                                             std::string* error) {
  // Recorded before the checks, so failed attempts appear here too, whereas SearchesOpened counts
  // the searches that did open.
  opened_searches_.push_back(dir_path);
  if (node == nullptr || !node->folder) {
    *error = kNoSuchPath;
    return nullptr;
  }
  if (node->fail_open) {
    *error = kOpenFailed;
    return nullptr;
  }
  return std::make_unique<FakeFolder>(*this, node);
}

FileIdentity FakeFileSystem::IdentityOf(const std::string& path) {
  return FileIdentity{reinterpret_cast<std::uintptr_t>(Find(path))};
}

// Unlike ReadChild, this sets an error for a missing file as well.
bool FakeFileSystem::ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                              std::string* error) {
  reads_.push_back(path);
  bytes->clear();
  const Node* node = Find(path);
  if (node == nullptr || node->fail_read || node->folder) {
    *error = kOpenFailed;
    return false;
  }
  *bytes = node->contents.substr(0, limit + 1);
  return true;
}

bool FakeFileSystem::Rename(const std::string& path, const std::string& new_path,
                            const FileIdentity* counted, RenameSteps* /*steps*/,
                            std::string* error) {
  // A path that no longer exists skips this check and is left to the lookups below, which report
  // it as missing.
  if (counted != nullptr && Find(path) != nullptr && !counted->Matches(IdentityOf(path))) {
    renames_.emplace_back(path, new_path);
    *error = std::string(kChangedSinceCounted);
    return false;
  }
  // The last component alone may change: "/a/x" to "/a/y" leaves {"a"} on both sides and goes on,
  // while "/a/x" to "/b/y" fails. Each early exit records the attempt itself, because RenameIn
  // records those that reach it.
  std::vector<std::string> from = Split(path);
  std::vector<std::string> to = Split(new_path);
  if (from.empty() || to.empty()) {
    renames_.emplace_back(path, new_path);
    *error = kNoSuchPath;
    return false;
  }
  const std::string name = from.back();
  const std::string new_name = to.back();
  from.pop_back();
  to.pop_back();
  Node* parent = root_.get();
  for (const std::string& part : from) parent = parent ? parent->Child(part) : nullptr;
  if (from != to || parent == nullptr) {
    renames_.emplace_back(path, new_path);
    *error = kNoSuchPath;
    return false;
  }
  return RenameIn(parent, name, new_name, path, new_path, error);
}

bool FakeFileSystem::RenameIn(Node* parent, const std::string& name, const std::string& new_name,
                              const std::string& path, const std::string& new_path,
                              std::string* error) {
  if (calls_wait_) {
    // Counted before `rename_lock_` is taken; inside it, renames would run one by one and the peak
    // could not pass 1.
    KeepMost(most_renames_at_once_, ++renames_under_way_);
    {
      // The map and its maximum are not atomic, so they have their own lock. The block ends before
      // the sleep, or the sleeping threads would hold each other up.
      const std::lock_guard<std::mutex> held(under_way_by_folder_lock_);
      most_renames_at_once_in_a_folder_ =
          std::max(most_renames_at_once_in_a_folder_, ++renames_under_way_by_folder_[parent]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Called outside the lock, so the observer may use calls that take it, but several threads can
  // be inside the observer at once.
  if (on_rename_) on_rename_(path);
  const std::lock_guard<std::mutex> held(rename_lock_);
  // Threads still waiting for `rename_lock_` count as under way. The folder lock is taken second
  // here and alone above, so the two cannot deadlock.
  if (calls_wait_) {
    --renames_under_way_;
    const std::lock_guard<std::mutex> held_by_folder(under_way_by_folder_lock_);
    --renames_under_way_by_folder_[parent];
  }
  renames_.emplace_back(path, new_path);
  if (new_name.empty() || new_name.find(separator_) != std::string::npos) {
    *error = kNoSuchPath;
    return false;
  }
  // Checked before the source is looked up, so renaming a file to its own name, or a missing file
  // to a taken one, gives kNameTaken.
  if (parent->Child(new_name) != nullptr) {
    *error = kNameTaken;
    return false;
  }
  auto slot = std::find_if(parent->children.begin(), parent->children.end(),
                           [&](const auto& child) { return child && child->name == name; });
  if (slot == parent->children.end()) {
    *error = kNoSuchPath;
    return false;
  }
  if ((*slot)->refuse_rename) {
    *error = kRenameRefused;
    return false;
  }
  (*slot)->name = new_name;
  // The move leaves a null slot, so the positions of open searches stay right. With children a and
  // b, a search that has reported a stands at 1; renaming a to c makes the list null, b, c, and
  // the search goes on to report b and then c.
  if (report_renamed_again_) parent->children.push_back(std::move(*slot));
  return true;
}

}  // namespace extchanger::testing
