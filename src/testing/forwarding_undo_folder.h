#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "undo/undo_file_system.h"

namespace extchanger::testing {

// A real undo folder whose renames a test watches: every call goes to the real folder, and a
// rename's outcome passes through Renamed, which the test's folder gives.
class ForwardingUndoFolder : public UndoFolder {
 public:
  explicit ForwardingUndoFolder(std::unique_ptr<UndoFolder> real) : real_(std::move(real)) {}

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
    return Renamed(from, error, [&] { return real_->RenameWithoutReplacing(from, to, error); });
  }
  bool RenameToFreeName(const std::string& from, const std::string& to, bool* taken,
                        std::string* error) override {
    return Renamed(from, error, [&] { return real_->RenameToFreeName(from, to, taken, error); });
  }
  bool ListsExactly(std::string_view name) override { return real_->ListsExactly(name); }

 protected:
  // Makes the rename of `from` by calling `rename`, or refuses it with `error` set.
  virtual bool Renamed(const std::string& from, std::string* error,
                       const std::function<bool()>& rename) = 0;

 private:
  std::unique_ptr<UndoFolder> real_;
};

}  // namespace extchanger::testing
