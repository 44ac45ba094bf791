#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "undo/undo_file_system.h"

namespace extchanger::testing {

// A real undo file system on which the user does something part way through an undo: after the
// `at_rename`-th name put back, `act` is called once. What the user does (a key, a close) then
// reaches the window as the undo's next look at its events finds it.
class UndoFileSystemThatActs : public UndoFileSystem {
 public:
  UndoFileSystemThatActs(UndoFileSystem& real, std::uint64_t at_rename, std::function<void()> act)
      : real_(real), at_rename_(at_rename), act_(std::move(act)) {}

  // Whether `act` was called.
  bool acted() const { return !act_; }

  std::unique_ptr<UndoFolder> OpenFolder(const RecordedFolder& folder,
                                         UndoTrouble* trouble) override {
    std::unique_ptr<UndoFolder> real = real_.OpenFolder(folder, trouble);
    if (real == nullptr) return real;
    return std::make_unique<FolderThatActs>(std::move(real), *this);
  }
  std::string TakenText() const override { return real_.TakenText(); }
  std::string MissingText() const override { return real_.MissingText(); }

 private:
  class FolderThatActs : public UndoFolder {
   public:
    FolderThatActs(std::unique_ptr<UndoFolder> real, UndoFileSystemThatActs& owner)
        : real_(std::move(real)), owner_(owner) {}

    NameNow Look(const std::string& name) override { return real_->Look(name); }
    FileNumbers numbers() const override { return real_->numbers(); }
    std::uint64_t RecordedDevice(std::uint64_t device) const override {
      return real_->RecordedDevice(device);
    }
    bool Remove(const std::string& name, std::string* error) override {
      return real_->Remove(name, error);
    }
    bool RenameWithoutReplacing(const std::string& from, const std::string& to,
                                std::string* error) override {
      return owner_.Renamed(real_->RenameWithoutReplacing(from, to, error));
    }
    bool RenameToFreeName(const std::string& from, const std::string& to, bool* taken,
                          std::string* error) override {
      return owner_.Renamed(real_->RenameToFreeName(from, to, taken, error));
    }
    bool ListsExactly(std::string_view name) override { return real_->ListsExactly(name); }

   private:
    std::unique_ptr<UndoFolder> real_;
    UndoFileSystemThatActs& owner_;
  };

  // Counts a name put back and acts at the chosen one; passes `done` on.
  bool Renamed(bool done) {
    if (done && ++renamed_ == at_rename_ && act_) std::exchange(act_, {})();
    return done;
  }

  UndoFileSystem& real_;
  std::uint64_t at_rename_;
  std::function<void()> act_;
  std::uint64_t renamed_ = 0;
};

}  // namespace extchanger::testing
