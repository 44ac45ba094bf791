/*
 * Wraps a file system so that a test can interrupt a run at an exact, repeatable point of a
 * listing. Calls pass straight through to the real file system, except that OpenFolder counts the
 * folders it opens and wraps the one whose number was asked for. That wrapper counts the entries
 * it hands out and fires the callback, which the outer object holds, when the count is reached.
 * The real file system must outlive this object, and this object must outlive the folder it
 * wrapped.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_system.h"

namespace extchanger::testing {

// A real file system on which the user does something part way through a walk: after the
// `at_entry`-th entry that the listing of the `pass`-th folder a run opens by its path hands
// out (1: the counting pass's, 2: the apply pass's), `act` is called once. What the user does
// (a key, a close) then reaches the window as the run's next look at its events finds it.
class FileSystemThatActs : public FileSystem {
 public:
  FileSystemThatActs(FileSystem& real, int pass, std::uint64_t at_entry, std::function<void()> act)
      : real_(real), pass_(pass), at_entry_(at_entry), act_(std::move(act)) {}

  // Whether `act` was called.
  bool acted() const { return !act_; }

  PathKind KindOf(const std::string& path, std::string* error) override {
    return real_.KindOf(path, error);
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override {
    std::unique_ptr<Folder> folder = real_.OpenFolder(dir_path, error);
    // A failed open returns before the count goes up, so only folders that did open are numbered.
    // With pass 2 the first folder comes back unwrapped, the second wrapped, and the third
    // unwrapped again, as the count is then 3.
    if (folder == nullptr || ++opened_ != pass_) return folder;
    return std::make_unique<FolderThatActs>(std::move(folder), *this);
  }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  bool IsOneEntryUnderBothSpellings(const std::string& path, const std::string& new_path) override {
    return real_.IsOneEntryUnderBothSpellings(path, new_path);
  }
  FileIdentity IdentityOf(const std::string& path) override { return real_.IdentityOf(path); }
  bool ReadFile(const std::string& path, std::size_t limit, std::string* bytes,
                std::string* error) override {
    return real_.ReadFile(path, limit, bytes, error);
  }
  bool Rename(const std::string& path, const std::string& new_path, const FileIdentity* counted,
              RenameSteps* steps, std::string* error) override {
    return real_.Rename(path, new_path, counted, steps, error);
  }

 private:
  class FolderThatActs : public Folder {
   public:
    // Takes over the real folder, but only refers to the owner, whose callback and entry number it
    // reads on each Next.
    FolderThatActs(std::unique_ptr<Folder> real, FileSystemThatActs& owner)
        : real_(std::move(real)), owner_(owner) {}

    bool Next(DirEntry* entry) override {
      const bool more = real_->Next(entry);
      // The callback runs after the entry has been filled in but before the caller sees it. With
      // at_entry 3 it fires inside the third successful Next; a listing of only two entries never
      // fires it, and acted() stays false. The exchange empties act_ before the call, so acted()
      // is already true inside the callback and a nested Next cannot start it again.
      if (more && ++listed_ == owner_.at_entry_ && owner_.act_) std::exchange(owner_.act_, {})();
      return more;
    }
    std::string ListingError() const override { return real_->ListingError(); }
    bool IsFolder(const DirEntry& entry, const std::string& path) override {
      return real_->IsFolder(entry, path);
    }
    std::unique_ptr<Folder> OpenSubfolder(const DirEntry& entry, const std::string& dir_path,
                                          std::string* error) override {
      // Subfolders come back unwrapped and are not counted as passes, so their entries do not move
      // the count towards at_entry.
      return real_->OpenSubfolder(entry, dir_path, error);
    }
    bool ChildExists(std::string_view name, const std::string& path) override {
      return real_->ChildExists(name, path);
    }
    bool ReadChild(std::string_view name, const std::string& path, std::size_t limit,
                   std::string* bytes, std::string* error) override {
      return real_->ReadChild(name, path, limit, bytes, error);
    }
    bool IsOneEntryUnderBothSpellings(std::string_view name, std::string_view new_name) override {
      return real_->IsOneEntryUnderBothSpellings(name, new_name);
    }
    FileIdentity Identity() override { return real_->Identity(); }
    FileIdentity IdentityOf(std::string_view name, const std::string& path,
                            std::uint64_t listed_id) override {
      return real_->IdentityOf(name, path, listed_id);
    }
    bool RenameChild(std::string_view name, std::string_view new_name, const std::string& path,
                     const std::string& new_path, std::uint64_t listed_id, RenameSteps* steps,
                     std::string* error) override {
      return real_->RenameChild(name, new_name, path, new_path, listed_id, steps, error);
    }

   private:
    std::unique_ptr<Folder> real_;
    FileSystemThatActs& owner_;
    // Counts only entries really handed out; the Next that reports the end leaves it alone. It is
    // 1 after the first entry, so an at_entry of 0 never matches.
    std::uint64_t listed_ = 0;
  };

  FileSystem& real_;
  int pass_;
  std::uint64_t at_entry_;
  // Doubles as the flag for acted(): it is empty once the callback has been taken out to be
  // called.
  std::function<void()> act_;
  // Counts across the life of the whole object, not per run, so a second run on the same object
  // goes on from where the first stopped.
  int opened_ = 0;
};

}  // namespace extchanger::testing
