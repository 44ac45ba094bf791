#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "testing/forwarding_undo_folder.h"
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
  class FolderThatActs : public ForwardingUndoFolder {
   public:
    FolderThatActs(std::unique_ptr<UndoFolder> real, UndoFileSystemThatActs& owner)
        : ForwardingUndoFolder(std::move(real)), owner_(owner) {}

   private:
    bool Renamed(const std::string& /*from*/, std::string* /*error*/,
                 const std::function<bool()>& rename) override {
      return owner_.Renamed(rename());
    }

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
